#!/usr/bin/env bash
# Instructions per frame of the warp step (do_eis and everything it calls) on
# the worst grid with 256 samples, for each lens case on both band paths and
# for the hostile motions of bench/bench_setup.h, counted by valgrind's
# callgrind.
#   bench/callgrind_warp_step.sh [path/to/warp_step_count] [frames]
set -euo pipefail
prog=${1:-build/release/bench/warp_step_count}
frames=${2:-4}
if ! command -v valgrind >/dev/null; then
    echo "valgrind is not installed: no instruction counts" >&2
    exit 0
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() {  # ldc lut fast exact [motion]
    local file="$out/cg.$1$2$3$4${5:-}"
    EIS_LOG_LEVEL=error valgrind --tool=callgrind --callgrind-out-file="$file" \
        --toggle-collect='eis::do_eis(*' "$prog" "$1" "$2" "$3" "$frames" "$4" ${5:-} >/dev/null 2>&1
    awk -v n="$frames" '/^summary:/ { printf "%.0f", $2 / n }' "$file"
}

printf '%-36s %16s %16s %8s\n' "warp step, instructions per frame" reference fast ratio
for c in "LDC off:0 0 0" "LDC on:1 0 0" "lens LUT:0 1 0" \
    "exact, LDC off:0 0 1" "exact, LDC on:1 0 1" "exact, lens LUT:0 1 1"; do
    name=${c%%:*}
    set -- ${c#*:}
    ref=$(count "$1" "$2" 0 "$3")
    fast=$(count "$1" "$2" 1 "$3")
    printf '%-36s %16s %16s %7.1fx\n' "mode 1, $name" "$ref" "$fast" \
        "$(awk -v a="$ref" -v b="$fast" 'BEGIN { print a / b }')"
done
motions=("constant rotation, 20x16" "pitch following the rows" "gyro spikes" "random roll")
for m in 0 1 2 3; do
    for ldc in 0 1; do
        ref=$(count "$ldc" 0 0 0 "$m")
        fast=$(count "$ldc" 0 1 0 "$m")
        printf '%-36s %16s %16s %7.2fx\n' "${motions[$m]}, LDC $([ "$ldc" = 1 ] && echo on || echo off)" \
            "$ref" "$fast" "$(awk -v a="$ref" -v b="$fast" 'BEGIN { print a / b }')"
    done
done
