#!/bin/sh
# Builds the fuzzers with clang and runs each for a bounded time.
# Usage: tests/fuzz/run.sh [seconds per fuzzer, default 150] [build dir]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-150}
build=${2:-$here/../../build/fuzz}
CXX=${CXX:-clang++} cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j4
for fuzzer in url_fuzzer url_pattern_fuzzer; do
    corpus="$build/corpus/$fuzzer"
    mkdir -p "$corpus"
    echo "== $fuzzer for ${seconds}s"
    "$build/$fuzzer" -max_total_time="$seconds" -max_len=512 -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$build/" "$corpus" "$here/seeds"
done
