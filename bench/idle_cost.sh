#!/usr/bin/env bash
# What the windowed reader costs while it waits: the share of one processor core it uses in the
# contents menu, mouse present and music playing on the Sound Blaster 16, under Xvfb with SDL's
# dummy sound driver; then the same with the pointer moving on every retrace.
#
#   bash bench/idle_cost.sh [BUILD_DIR]     (default build/default)
#
# The figure is the process's own run time (all its threads, from /proc/PID/schedstat, which
# counts nanoseconds rather than sampling clock ticks) over SECONDS of wall time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
seconds=${SECONDS_MEASURED:-10}
command -v Xvfb >/dev/null || { echo "idle_cost: Xvfb is missing (bash scripts/setup.sh tests installs it)" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp "$build/issue/QP#67.EXE" "$work/"
printf '\x01\x01\x02\x4f\x00' > "$work/QP#67.CFG"   # VESA, music on: no first-run questions
menu=$'wait 10\nkey Enter\nwait 40\nkey Enter\nwait 60\nmove 300 200\n'
printf '%s' "$menu" > "$work/idle.txt"
{
  printf '%s' "$menu"
  for ((i = 0; i < 70 * (seconds + 8); ++i)); do
    printf 'move %d %d\nwait 1\n' $((100 + (i * 7) % 400)) $((100 + (i * 3) % 250))
  done
} > "$work/moving.txt"

# Xvfb picks a free display itself and writes its number once it accepts clients, so this
# never measures a reader on someone else's server, or on none.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for ((i = 0; i < 100; ++i)); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
  echo "idle_cost: Xvfb did not start: $(tail -n 3 "$work/xvfb.log")" >&2
  exit 2
fi
display=:$(cat "$work/display")

run_time_ns() {
  local total=0 ns _
  for f in /proc/"$1"/task/*/schedstat; do
    read -r ns _ < "$f" || continue
    total=$((total + ns))
  done
  echo "$total"
}

measure() {
  local label=$1 script=$2
  DISPLAY=$display SDL_AUDIODRIVER=dummy "$build/qp67" --dir "$work" --script "$script" --card sb16 >/dev/null 2>&1 &
  local pid=$!
  sleep 5   # start-up, the titles and the menu's first drawing
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "idle_cost: the reader did not start on $display" >&2
    exit 2
  fi
  local a b
  a=$(run_time_ns "$pid")
  sleep "$seconds"
  b=$(run_time_ns "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  local per_mille=$(((b - a) / seconds / 1000000))
  printf '%-40s %d.%d %% of a core\n' "$label" $((per_mille / 10)) $((per_mille % 10))
}

measure "menu, waiting" "$work/idle.txt"
measure "menu, pointer moving every retrace" "$work/moving.txt"
