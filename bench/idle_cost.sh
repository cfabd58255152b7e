#!/usr/bin/env bash
# What the windowed reader costs while it waits: the share of one processor core it uses in the
# contents menu, mouse present and music playing on the Sound Blaster 16, under Xvfb (no
# graphics card: what a virtual machine or a remote desktop gets) with SDL's dummy sound driver;
# side by side with DOSBox, where it is installed, running a DOS program of our own that polls
# the keyboard; then the reader with the pointer moving on every retrace; then the sound heard
# through SDL's disk sound driver while the X server is stopped for 200 ms, five times.
#
#   bash bench/idle_cost.sh [BUILD_DIR]     (default build/default)
#
# SECONDS_MEASURED (default 10) a figure, ROUNDS (default 3) of each. A figure is the process's
# own run time (all its threads, from /proc/PID/task/*/schedstat, which counts nanoseconds
# rather than sampling clock ticks) over the seconds of wall time, with the load average before
# and after. The reader and DOSBox are measured at the same time, so that the machine's load
# weighs on both alike. Exits 1 when a goal is missed:
#   - waiting in the menu with music: at most 1.5 % of a core, and at most a tenth of DOSBox's;
#   - the pointer moving on every retrace: at most 10 % of a core;
#   - five stalls of 200 ms: no gap in the sound.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
seconds=${SECONDS_MEASURED:-10}
rounds=${ROUNDS:-3}
command -v Xvfb >/dev/null || { echo "idle_cost: Xvfb is missing (bash scripts/setup.sh tests installs it)" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid="" reader_pid="" dosbox_pid=""
cleanup() {
  for pid in $reader_pid $dosbox_pid; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$xvfb_pid" ]; then kill -CONT "$xvfb_pid" 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cp "$build/issue/QP#67.EXE" "$work/"
printf '\x01\x01\x02\x4f\x00' > "$work/QP#67.CFG"   # VESA, music on: no first-run questions
menu=$'wait 10\nkey Enter\nwait 40\nkey Enter\nwait 60\nmove 300 200\n'
printf '%s' "$menu" > "$work/idle.txt"
{
  printf '%s' "$menu"
  for ((i = 0; i < 70 * (seconds + 30); ++i)); do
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

# DOSBox's program, written here: mov ah,1 / int 16h / jmp back, a keyboard poll for ever.
dosbox=$(command -v dosbox || true)
if [ -n "$dosbox" ]; then
  mkdir "$work/dos" "$work/home"
  printf '\xB4\x01\xCD\x16\xEB\xFA' > "$work/dos/POLL.COM"
  cat > "$work/dosbox.conf" <<EOF
[sdl]
fullscreen=false
output=surface
[cpu]
core=auto
cycles=auto
[mixer]
nosound=false
rate=44100
[autoexec]
mount c "$work/dos"
c:
POLL.COM
EOF
fi

run_time_ns() {
  local total=0 ns _
  for f in /proc/"$1"/task/*/schedstat; do
    read -r ns _ < "$f" 2>/dev/null || continue
    total=$((total + ns))
  done
  echo "$total"
}
load() { cut -d' ' -f1 /proc/loadavg; }
# Hundredths of a percent of a core, as a percentage with two decimals.
percent() { printf '%d.%02d' $(($1 / 100)) $(($1 % 100)); }

start_reader() {  # script, then more environment
  local script=$1
  shift
  env DISPLAY="$display" SDL_AUDIODRIVER=dummy "$@" "$build/qp67" --dir "$work" --script "$script" --card sb16 \
    >/dev/null 2>>"$work/reader.log" &
  reader_pid=$!
}
stop() {
  local pid=$1
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
started() {  # pid, name, log
  if ! kill -0 "$1" 2>/dev/null; then
    echo "idle_cost: $2 did not start on $display: $(tail -n 5 "$3" 2>/dev/null)" >&2
    exit 2
  fi
}

missed=0
echo "$(nproc) cores; each figure over $seconds s, all threads; load average (1 min) before and after"

# At rest in the menu, beside DOSBox.
reader_sum=0 dosbox_sum=0
for ((round = 1; round <= rounds; ++round)); do
  start_reader "$work/idle.txt"
  if [ -n "$dosbox" ]; then
    HOME="$work/home" DISPLAY="$display" SDL_AUDIODRIVER=dummy "$dosbox" -conf "$work/dosbox.conf" >"$work/dosbox.log" 2>&1 &
    dosbox_pid=$!
  fi
  sleep 5   # start-up, the titles and the menu's first drawing
  started "$reader_pid" "the reader" "$work/reader.log"
  [ -n "$dosbox_pid" ] && started "$dosbox_pid" "DOSBox" "$work/dosbox.log"
  l0=$(load)
  r0=$(run_time_ns "$reader_pid")
  d0=$([ -n "$dosbox_pid" ] && run_time_ns "$dosbox_pid" || echo 0)
  sleep "$seconds"
  r1=$(run_time_ns "$reader_pid")
  d1=$([ -n "$dosbox_pid" ] && run_time_ns "$dosbox_pid" || echo 0)
  l1=$(load)
  stop "$reader_pid"
  reader_pid=""
  r=$(((r1 - r0) / seconds / 100000))
  reader_sum=$((reader_sum + r))
  line=$(printf 'menu, waiting (round %d)                   reader %6s %%' "$round" "$(percent "$r")")
  if [ -n "$dosbox_pid" ]; then
    stop "$dosbox_pid"
    dosbox_pid=""
    d=$(((d1 - d0) / seconds / 100000))
    dosbox_sum=$((dosbox_sum + d))
    line+=$(printf ', DOSBox %6s %%, DOSBox/reader %s' "$(percent "$d")" "$(awk -v d="$d" -v r="$r" 'BEGIN { printf "%.1f", r ? d / r : 0 }')")
  fi
  echo "$line, load $l0 -> $l1"
done
reader_mean=$((reader_sum / rounds))
verdict="met"
[ "$reader_mean" -le 150 ] || verdict="MISSED" missed=1
summary=$(printf 'menu, waiting, mean                         reader %6s %%' "$(percent "$reader_mean")")
if [ -n "$dosbox" ]; then
  dosbox_mean=$((dosbox_sum / rounds))
  [ $((10 * reader_mean)) -le "$dosbox_mean" ] || verdict="MISSED" missed=1
  summary+=$(printf ', DOSBox %6s %%' "$(percent "$dosbox_mean")")
  echo "$summary  (goal: at most 1.5 % and a tenth of DOSBox's: $verdict)"
else
  echo "$summary  (goal: at most 1.5 %: $verdict; DOSBox is not installed)"
fi

# The pointer moving on every retrace.
moving_sum=0
for ((round = 1; round <= rounds; ++round)); do
  start_reader "$work/moving.txt"
  sleep 5
  started "$reader_pid" "the reader" "$work/reader.log"
  l0=$(load)
  r0=$(run_time_ns "$reader_pid")
  sleep "$seconds"
  r1=$(run_time_ns "$reader_pid")
  l1=$(load)
  stop "$reader_pid"
  reader_pid=""
  r=$(((r1 - r0) / seconds / 100000))
  moving_sum=$((moving_sum + r))
  printf 'pointer moving every retrace (round %d)    reader %6s %%, load %s -> %s\n' "$round" "$(percent "$r")" "$l0" "$l1"
done
moving_mean=$((moving_sum / rounds))
verdict="met"
[ "$moving_mean" -le 1000 ] || verdict="MISSED" missed=1
printf 'pointer moving every retrace, mean          reader %6s %%  (goal: at most 10 %%: %s)\n' "$(percent "$moving_mean")" "$verdict"

# Five stalls: the X server stopped for 200 ms while the pointer moves, so that the reader
# waits in its frame's send; the sound device plays on from its queue.
gaps_tool="$build/bench/qp_sound_gaps"
if [ -x "$gaps_tool" ]; then
  env DISPLAY="$display" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/heard.raw" "$build/qp67" --dir "$work" \
    --script "$work/moving.txt" --card sb16 --audio-out "$work/made.wav" >/dev/null 2>>"$work/reader.log" &
  reader_pid=$!
  sleep 5
  started "$reader_pid" "the reader" "$work/reader.log"
  l0=$(load)
  for ((i = 0; i < 5; ++i)); do
    kill -STOP "$xvfb_pid"
    sleep 0.2
    kill -CONT "$xvfb_pid"
    sleep 1
  done
  l1=$(load)
  kill -TERM "$reader_pid"
  wait "$reader_pid" 2>/dev/null || true
  reader_pid=""
  heard=$("$gaps_tool" "$work/made.wav" "$work/heard.raw" || echo "no comparison")
  verdict="met"
  case $heard in "0.0 ms of gaps, 0.0 ms dropped"*) ;; *) verdict="MISSED" missed=1 ;; esac
  printf 'sound, five 200 ms stalls                   %s, load %s -> %s  (goal: no gap: %s)\n' "$heard" "$l0" "$l1" "$verdict"
fi
exit "$missed"
