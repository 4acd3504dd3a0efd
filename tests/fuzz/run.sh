#!/bin/sh
# Builds the fuzzers with clang and runs each for a bounded time, starting
# from its seeds (seeds/<corpus>/) and the corpus earlier runs left in the
# build folder. A finding stops the script; its input is left in the build
# folder as <fuzzer>-crash-* (or -leak-, -timeout-, -oom-).
# Usage: tests/fuzz/run.sh [seconds per fuzzer, default 150] [build dir] [fuzzer...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-150}
build=${2:-$here/../../build/fuzz}
[ $# -gt 2 ] && shift 2 || set --
CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# Each fuzzer: its seed folder and its longest input.
fuzzers="url_fuzzer:url:512 url_pattern_fuzzer:url:512 handover_message_fuzzer:handover_message:4096
release_record_fuzzer:release_record:4096 package_extract_fuzzer:package_extract:16384
deep_link_fuzzer:deep_link:1024"
names=""
for entry in $fuzzers; do
    name=${entry%%:*}
    if [ $# -eq 0 ] || echo " $* " | grep -q " $name "; then names="$names $name"; fi
done
[ -n "$names" ] || { echo "run.sh: no fuzzer named $*" >&2; exit 2; }
# shellcheck disable=SC2086
cmake --build "$build" -j"${FUZZ_JOBS:-4}" --target $names

# The extraction fuzzer writes a folder tree per input: memory-backed when possible.
scratch=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm

for entry in $fuzzers; do
    name=${entry%%:*}
    rest=${entry#*:}
    seeds=${rest%%:*}
    max_len=${rest#*:}
    case " $names " in *" $name "*) ;; *) continue ;; esac
    corpus="$build/corpus/$name"
    mkdir -p "$corpus"
    echo "== $name for ${seconds}s"
    TMPDIR=$scratch "$build/$name" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$build/$name-" "$corpus" "$here/seeds/$seeds"
done
