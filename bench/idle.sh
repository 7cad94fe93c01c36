#!/usr/bin/env bash
# The idle loop of the demo game: no scene and no still frame, so nothing is
# drawn, and one looping global timer due every period. After a settling second
# the script counts, over the measured seconds, the main thread's wake-ups (its
# voluntary and involuntary context switches) and processor time, and those of
# all the game's threads, from /proc; then it prints them per second and as a
# share of one core, with the timer's firings as a check that it ran.
#
#   bench/idle.sh [release build folder, default build/bench] [seconds, default 10] [timer period s, default 0.001]
#
# A folder that holds no build yet is configured as a release build with the
# benchmarks (bench/support/demo-stage.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=${1:-build/bench}
seconds=${2:-10}
period=${3:-0.001}
. bench/support/demo-stage.sh

scratch=$(mktemp -d)
game=
cleanup() {
  if [[ -n "$game" ]] && kill -0 "$game" 2>/dev/null; then
    kill "$game"
    wait "$game" || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The added script replaces the demo's game_start, which would load a scene;
# the game ends a few seconds after the measured ones.
settle=1.5
cat >"$scratch/idle.lua" <<LUA
local ticks = 0
function game_start()
    local tick = timersAPI:getGlobal():create("idle_tick", $period)
    tick.loop = true
    tick:setEvent(onAction, "idle_bench_tick")
    timersAPI:getGlobal():create("idle_end", $settle + $seconds + 3):setEvent(onAction, "idle_bench_end")
end
function idle_bench_tick(timer)
    ticks = ticks + 1
end
function idle_bench_end(timer)
    log("Idle timer fired [", ticks, "] times")
    world:quitGame()
end
LUA
stage_demo "$scratch" "$scratch/idle.lua"

# One line a thread: its id, context switches and processor time in ns. A
# thread that ends while it is read is left out.
threads() {
  local task switches ns
  for task in /proc/"$game"/task/*; do
    if switches=$(awk '/^(non)?voluntary_ctxt_switches/ { s += $2 } END { print s }' "$task/status" 2>/dev/null) &&
      ns=$(awk '{ print $1 }' "$task/schedstat" 2>/dev/null); then
      echo "${task##*/} $switches $ns"
    fi
  done | sort
}

"$scratch/demo/game" >/dev/null 2>"$scratch/stderr" &
game=$!
sleep "$settle"
threads >"$scratch/before"
start=$EPOCHREALTIME
sleep "$seconds"
threads >"$scratch/after"
end=$EPOCHREALTIME
if ! kill -0 "$game" 2>/dev/null; then
  echo "idle: the game ended before the measured time was over:" >&2
  cat "$scratch/stderr" >&2
  exit 1
fi
main_tid=$game
wait "$game"
game=
log="$scratch/data/Games/engine demo/log/game.log"
if ! grep -q 'Idle timer fired' "$log"; then
  echo "idle: the game ended without its timer; its log:" >&2
  cat "$log" >&2
  exit 1
fi

# Threads alive at both samples; the main thread's id is the process's.
join "$scratch/before" "$scratch/after" | awk -v main_tid="$main_tid" \
  -v t="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" '
  { wakes = $4 - $2; ns = $5 - $3; all_w += wakes; all_ns += ns
    if ($1 == main_tid) { main_w = wakes; main_ns = ns } }
  END {
    printf "idle main thread: %7.1f wakes/s, %5.2f%% of a core over %.1f s\n", main_w / t, main_ns / t / 1e7, t
    printf "idle all threads: %7.1f wakes/s, %5.2f%% of a core (%d threads)\n", all_w / t, all_ns / t / 1e7, NR
  }'
sed -n 's/.*Idle timer fired \[\([0-9]*\)\].*/idle timer: \1 firings of a '"$period"' s period/p' "$log" | tail -n 1
