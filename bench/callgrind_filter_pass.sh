#!/usr/bin/env bash
# Instructions per batch of the motion filter pass (34 samples of a 1 kHz
# gyro, one frame at 30 fps) for each motion of bench/filter_motion.h, through
# the action filter and through the smoothing filter, beside the warp step's
# instructions per frame (mode 1, LDC off, fast path, as in the benchmark
# table's share rows), counted by valgrind's callgrind.
#   bench/callgrind_filter_pass.sh [build/release/bench] [loops]
set -euo pipefail
dir=${1:-build/release/bench}
loops=${2:-2}
batches_per_loop=294  # FILTER_LOOP_BATCHES of bench/filter_motion.h
if ! command -v valgrind >/dev/null; then
    echo "valgrind is not installed: no instruction counts" >&2
    exit 0
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count_filter() {  # motion smooth
    local file="$out/cg.filter.$1$2"
    EIS_LOG_LEVEL=error valgrind --tool=callgrind --callgrind-out-file="$file" \
        --toggle-collect='measured_batches(*' "$dir/filter_pass_count" "$1" "$2" "$loops" \
        >/dev/null 2>&1
    awk -v n="$((loops * batches_per_loop))" '/^summary:/ { printf "%.0f", $2 / n }' "$file"
}

frames=4
EIS_LOG_LEVEL=error valgrind --tool=callgrind --callgrind-out-file="$out/cg.warp" \
    --toggle-collect='eis::do_eis(*' "$dir/warp_step_count" 0 0 1 "$frames" 0 >/dev/null 2>&1
warp=$(awk -v n="$frames" '/^summary:/ { printf "%.0f", $2 / n }' "$out/cg.warp")

printf '%-36s %16s %16s %8s\n' "motion filter, instructions per batch" action smooth share
motions=("quiet shake" "walk" "pan, start and stop" "roll swing 15 deg" "running")
for m in 0 1 2 3 4; do
    action=$(count_filter "$m" 0)
    smooth=$(count_filter "$m" 1)
    printf '%-36s %16s %16s %7.2f%%\n' "${motions[$m]}" "$action" "$smooth" \
        "$(awk -v a="$smooth" -v b="$warp" 'BEGIN { print 100 * a / b }')"
done
printf '%-36s %16s %16s\n' "warp step, mode 1, LDC off, fast" "" "$warp"
