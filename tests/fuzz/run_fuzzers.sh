#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on a copy of its committed seed
# corpus (the committed corpus does not grow). Builds nothing.
#
#   tests/fuzz/run_fuzzers.sh FUZZ_BUILD_DIR [SECONDS_PER_TARGET]
#
# Fails when any target finds a crash, a sanitizer report, a leak or a
# time-out; the reproducer is kept under FUZZ_BUILD_DIR/fuzz-findings/ and
# its path printed. Replay one with: TARGET_BINARY FILE
set -euo pipefail

if (($# < 1 || $# > 2)); then
    echo "usage: $0 FUZZ_BUILD_DIR [SECONDS_PER_TARGET]" >&2
    exit 2
fi
build_dir=$(cd "$1" && pwd)
seconds=${2:-20}
corpus_root=$(cd "$(dirname "$0")/corpus" && pwd)
targets=(number_syntax reading_rules store)
# Longest input per target: a store input is a sequence of operations, and a
# few hundred of them reach every state the rules have, while the cost of a
# run grows with the square of its length.
declare -A max_len=([number_syntax]=4096 [reading_rules]=4096 [store]=1024)

findings="$build_dir/fuzz-findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings"

failed=()
for target in "${targets[@]}"; do
    binary="$build_dir/tests/fuzz/${target}_fuzz"
    if [[ ! -x "$binary" ]]; then
        echo "missing fuzz target $binary (build the fuzz preset first)" >&2
        exit 2
    fi
    mkdir -p "$work/$target" "$work/$target-artifacts"
    cp "$corpus_root/$target"/* "$work/$target/"
    echo "== $target: ${seconds}s on $(ls "$corpus_root/$target" | wc -l) seeds"
    status=0
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
        "$binary" -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$target-artifacts/" \
        "$work/$target" >"$work/$target.log" 2>&1 || status=$?
    grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::number_of_executed_units)' "$work/$target.log" || true
    if ((status != 0)); then
        tail -n 60 "$work/$target.log"
        for artifact in "$work/$target-artifacts"/*; do
            [[ -e "$artifact" ]] || continue
            cp "$artifact" "$findings/$target-$(basename "$artifact")"
            echo "reproducer: $findings/$target-$(basename "$artifact")"
        done
        failed+=("$target")
    fi
done

if ((${#failed[@]} > 0)); then
    echo "fuzz targets failed: ${failed[*]}" >&2
    exit 1
fi
echo "all fuzz targets ran ${seconds}s each without a finding"
