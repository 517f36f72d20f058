#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`: clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for SECONDS seconds (default 15) on a fresh copy
# of its seed corpus, tests/fuzz/corpus/<name>/. Up to one target per CPU runs at a time.
# Exits non-zero when a target finds a crash, a sanitizer report or a broken invariant.
#
#   tools/fuzz.sh [SECONDS]
#
# Each target's corpus, log, temporary files and any crashing input stay in
# build/fuzz/run/<name>/; a crash-* file there is the input to add to the seed corpus once the
# fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-15}
case $seconds in
'' | *[!0-9]*)
    echo "usage: $0 [SECONDS]" >&2
    exit 2
    ;;
esac

# The longest input each target is given: room for what its format needs (the drop-file reader
# reads in 4096-byte chunks, so its files must cross two chunk boundaries).
declare -A max_len=(
    [read_number]=64
    [dates]=64
    [window]=2048
    [tinput]=1024
    [readdoor]=12288
    [msgbase]=8192
)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

run="$root/build/fuzz/run"
for name in "${!max_len[@]}"; do
    dir="$run/$name"
    rm -rf -- "$dir"
    mkdir -p -- "$dir"
    cp -r -- "$root/tests/fuzz/corpus/$name" "$dir/corpus"
done

# Leaves the target's exit code in <dir>/status.
fuzz_one() {
    local name=$1 dir="$run/$1" status=0
    TMPDIR="$dir" "$root/build/fuzz/tests/fuzz/fuzz_$name" -max_total_time="$seconds" \
        -max_len="${max_len[$name]}" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$dir/" "$dir/corpus" >"$dir/log" 2>&1 || status=$?
    echo "$status" >"$dir/status"
}

# One target per CPU at a time; the results are read from the logs once all have ended.
names=$(printf '%s\n' "${!max_len[@]}" | sort)
slots=$(nproc)
for name in $names; do
    while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do
        wait -n || true
    done
    fuzz_one "$name" &
done
wait

failed=0
for name in $names; do
    dir="$run/$name"
    status=$(cat "$dir/status")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
    corpus=$(find "$dir/corpus" -type f | wc -l)
    if [ "$status" -eq 0 ]; then
        printf '%-12s %10s executions in %ss, corpus %s files\n' "$name" "${runs:-?}" "$seconds" \
            "$corpus"
    else
        failed=1
        printf '%-12s FAILED (exit %s) after %s executions; log: %s\n' "$name" "$status" \
            "${runs:-?}" "$dir/log"
        grep -E 'broken invariant|ERROR|runtime error|SUMMARY' "$dir/log" | head -n 5 || true
        find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
            -o -name 'oom-*' \) -printf '    input: %p\n'
    fi
done
exit "$failed"
