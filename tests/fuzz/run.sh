#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for a bounded time, starting
# from its seeds (seeds/<corpus>/) and the corpus earlier runs left in the
# build folder; as many fuzzers at a time as there are cores. Exits non-zero
# when the build fails or any fuzzer has a finding: its report is printed and
# its input left in the build folder as <fuzzer>-crash-* (or -leak-,
# -timeout-, -oom-). CI runs it for 20 s per fuzzer.
# Usage: tests/fuzz/run.sh [seconds per fuzzer, default 150] [build dir] [fuzzer...]
# FUZZ_JOBS: compilers and fuzzers at a time (default: the cores available).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-150}
build=${2:-$here/../../build/fuzz}
if [ $# -gt 2 ]; then shift 2; else set --; fi
jobs=${FUZZ_JOBS:-$(nproc)}

# Every object of the project is built with the sanitizers and coverage, so
# the build is what fuzzers are usually built as: -O1 with line tables only
# (findings' stack traces keep files and lines, assertions stay on), and the
# sources compiled in batches (unity build), which more than halves the
# compile time on a small machine.
flags="-O1 -gline-tables-only"
CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_UNITY_BUILD=ON >/dev/null

# Each fuzzer: its seed folder and its longest input.
fuzzers="url_fuzzer:url:512 url_pattern_fuzzer:url:512 handover_message_fuzzer:handover_message:4096
release_record_fuzzer:release_record:4096 package_extract_fuzzer:package_extract:16384
deep_link_fuzzer:deep_link:1024"
names=()
for entry in $fuzzers; do
    name=${entry%%:*}
    if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then names+=("$name"); fi
done
[ ${#names[@]} -gt 0 ] || { echo "run.sh: no fuzzer named $*" >&2; exit 2; }
cmake --build "$build" -j"$jobs" --target "${names[@]}"

# The extraction fuzzer writes a folder tree per input: memory-backed when possible.
scratch=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

declare -A running=()  # process id -> fuzzer name
failed=()
# An interrupted run ends the fuzzers it started.
trap 'kill "${!running[@]}" 2>/dev/null; exit 130' INT TERM

# start_fuzzer <name> <seed folder> <longest input>: one fuzzer in the
# background, its output in <build>/<name>.log. libFuzzer stops itself after
# `seconds` and bounds each input to 10 s; the outer bound ends a fuzzer that
# stops answering at all.
start_fuzzer() {
    local name=$1 seeds=$2 max_len=$3
    local corpus="$build/corpus/$name"
    mkdir -p "$corpus"
    TMPDIR=$scratch timeout -k 10 $((seconds + 300)) "$build/$name" -max_total_time="$seconds" -max_len="$max_len" \
        -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/$name-" \
        "$corpus" "$here/seeds/$seeds" >"$build/$name.log" 2>&1 &
    running[$!]=$name
}

# Waits for one fuzzer to end and says how it went.
reap() {
    local id status=0
    wait -n -p id || status=$?
    local name=${running[$id]}
    unset "running[$id]"
    if [ "$status" -eq 0 ]; then
        echo "== $name: no finding ($(grep -m1 '^Done ' "$build/$name.log" || echo "no summary"))"
    else
        echo "== $name: FAILED (exit status $status); its output:"
        cat "$build/$name.log"
        failed+=("$name")
    fi
}

echo "== ${#names[@]} fuzzer(s) for ${seconds}s each, at most $jobs at a time"
for entry in $fuzzers; do
    name=${entry%%:*}
    rest=${entry#*:}
    [[ " ${names[*]} " == *" $name "* ]] || continue
    [ ${#running[@]} -lt "$jobs" ] || reap
    start_fuzzer "$name" "${rest%%:*}" "${rest#*:}"
done
while [ ${#running[@]} -gt 0 ]; do reap; done
[ ${#failed[@]} -eq 0 ] || { echo "fuzzers with a finding: ${failed[*]} (inputs in $build/)" >&2; exit 1; }
