#!/usr/bin/env bash
# What the output files cost a run on the virtual clock: wall time of 20,000
# ticker frames with no output file, with VEXO_PNG, with VEXO_GIF and with
# every output file, each the best of five runs, and each against the run
# without (goal: VEXO_PNG and VEXO_GIF each within 2x).
# bench/outputs_bench.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target ticker >/dev/null
export VEXO_BOARD=sim VEXO_VIEW=none VEXO_CLOCK=virtual VEXO_RUN_PASSES=20000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

best_of_five() {
  local best=
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s.%N)
    env "$@" "$build/ticker" >/dev/null 2>&1
    end=$(date +%s.%N)
    best=$(awk -v b="$best" -v t="$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')" \
      'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}

none=$(best_of_five VEXO_RUN_PASSES=20000)
printf '%-16s %.3f s\n' "no output file" "$none"
for outputs in "VEXO_PNG=$work/p.png" "VEXO_GIF=$work/p.gif" \
    "VEXO_PNG=$work/p.png VEXO_GIF=$work/p.gif VEXO_VCD=$work/p.vcd VEXO_TRACE=$work/t VEXO_I2C_LOG=$work/i"; do
  # shellcheck disable=SC2086
  took=$(best_of_five $outputs)
  name=$(echo "$outputs" | sed "s|=$work/[^ ]*||g; s| |+|g")
  [ ${#name} -gt 16 ] && name="every output"
  awk -v n="$name" -v t="$took" -v b="$none" 'BEGIN { printf "%-16s %.3f s, %.1fx\n", n, t, t / b }'
done
