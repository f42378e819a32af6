#!/usr/bin/env bash
# The display's figures, on the simulated board: bus bytes per ticker frame
# in steady state, ticker frames per second of board time at 100 and 400 kHz,
# with the diff push and with VEXO_PUSH=full; wall time of 10,000 ticker
# frames on the virtual clock; and what drawText and display() cost.
# bench/display_bench.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target ticker display_bench >/dev/null
export VEXO_BOARD=sim VEXO_VIEW=none VEXO_CLOCK=virtual
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Bytes on the bus per frame (the address byte of each message included):
# the messages between a pass's display() and its delay(), for the passes
# after the first (which follows the blank frame of setup).
bytes_per_frame() {
  awk '
    FNR == NR {
      if ($2 == "loop") passes++
      if (passes >= 2 && $2 == "Vexo_Oled::display") start[++frames] = $1
      if (passes >= 2 && $2 == "delay" && frames > 0 && !(frames in end)) end[frames] = $1
      next
    }
    {
      while (f <= frames && (f == 0 || $1 >= end[f])) f++
      if (f <= frames && $1 >= start[f]) bytes[f] += 1 + ($4 == "-" ? 0 : length($4) / 2)
    }
    END { for (i = 1; i <= frames; i++) print bytes[i] + 0 }
  ' "$1" "$2" | sort -n
}

# Frames per second of board time between the first and the last pass.
frames_per_second() {
  awk '$2 == "loop" { if (!n++) first = $1; last = $1 }
       END { printf "%.1f", (n - 1) * 1e6 / (last - first) }' "$1"
}

passes=630  # five sweeps
echo "== ticker, $passes frames"
for push in diff full; do
  for hz in 100000 400000; do
    VEXO_PUSH=$push VEXO_I2C_HZ=$hz VEXO_RUN_PASSES=$passes \
      VEXO_TRACE="$work/trace" VEXO_I2C_LOG="$work/i2c" "$build/ticker" 2>/dev/null
    fps=$(frames_per_second "$work/trace")
    if [ "$hz" = 100000 ]; then
      bytes_per_frame "$work/trace" "$work/i2c" >"$work/bytes"
      stats=$(awk '{ b[NR] = $1 } END { printf "median %d, min %d, max %d", b[int((NR + 1) / 2)], b[1], b[NR] }' "$work/bytes")
      echo "push=$push: bytes per frame $stats"
    fi
    echo "push=$push, $((hz / 1000)) kHz: $fps frames per second of board time"
  done
done

echo "== wall time of 10,000 ticker frames (virtual clock, no views or files)"
for push in diff full; do
  best=
  for run in 1 2 3 4 5; do
    t0=$(date +%s%N)
    VEXO_PUSH=$push VEXO_RUN_PASSES=10000 "$build/ticker" 2>/dev/null
    t=$((($(date +%s%N) - t0) / 1000))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v p="$push" -v t="$best" 'BEGIN { printf "push=%s: %.3f s (best of 5)\n", p, t / 1e6 }'
done

echo "== per call (median of 15 rounds)"
for push in diff full; do
  echo "push=$push:"
  VEXO_PUSH=$push "$build/bench/display_bench" 2>/dev/null | sed 's/^/  /'
done
