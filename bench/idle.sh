#!/usr/bin/env bash
# The demo game's loop in three states, each a run of its own:
#   idle:  no scene and no still frame, so nothing is drawn, and one looping
#          global timer due every period; the game ends itself, and the
#          timer's firings show that it ran;
#   menu:  the demo at its main menu, drawn every frame while nothing changes;
#   scene: the demo in its scene.
# After a settling time the script counts, over the measured seconds, the main
# thread's wake-ups (its voluntary and involuntary context switches) and
# processor time, and those of all the game's threads, from /proc, and prints
# them per second and as a share of one core, with the game's resident memory
# at the start and the end of the measured seconds. The menu and the scene end
# by SIGTERM, as a closed window would end them; the time the game takes to
# exit after it is printed too.
#
#   bench/idle.sh [release build folder, default build/bench] [seconds, default 10] [timer period s, default 0.001] [states, default "idle menu scene"]
#
# A folder that holds no build yet is configured as a release build with the
# benchmarks (bench/support/demo-stage.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=${1:-build/bench}
seconds=${2:-10}
period=${3:-0.001}
states=${4:-idle menu scene}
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

settle=2
# The scene's own end comes well after the measured seconds.
scene_seconds=$((seconds * 4 + 60))

# The added script of the idle state replaces the demo's game_start, which
# would show the menu or load the scene; the game ends a few seconds after the
# measured ones. The other states add nothing.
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
echo "-- the demo as it is" >"$scratch/demo.lua"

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

resident_mb() {
  awk '/^VmRSS/ { printf "%.0f", $2 / 1024 }' /proc/"$game"/status
}

# measure <state> <script> <menu>
measure() {
  local state=$1 script=$2 menu=$3
  local dir="$scratch/$state"
  mkdir -p "$dir"
  stage_demo "$dir" "$script" "$menu" "$scene_seconds"
  "$dir/demo/game" >/dev/null 2>"$dir/stderr" &
  game=$!
  sleep "$settle"
  if ! kill -0 "$game" 2>/dev/null; then
    echo "idle: the $state game ended while it settled:" >&2
    cat "$dir/stderr" >&2
    exit 1
  fi
  local rss_before rss_after start end
  rss_before=$(resident_mb)
  threads >"$dir/before"
  start=$EPOCHREALTIME
  sleep "$seconds"
  threads >"$dir/after"
  end=$EPOCHREALTIME
  if ! kill -0 "$game" 2>/dev/null; then
    echo "idle: the $state game ended before the measured time was over:" >&2
    cat "$dir/stderr" >&2
    exit 1
  fi
  rss_after=$(resident_mb)
  local main_tid=$game stop exited
  if [[ $state != idle ]]; then
    stop=$EPOCHREALTIME
    kill -TERM "$game"
  fi
  wait "$game" || true
  exited=$EPOCHREALTIME
  game=
  local log="$dir/data/Games/engine demo/log/game.log"
  if [[ $state == idle ]] && ! grep -q 'Idle timer fired' "$log"; then
    echo "idle: the game ended without its timer; its log:" >&2
    cat "$log" >&2
    exit 1
  fi

  # Threads alive at both samples; the main thread's id is the process's.
  join "$dir/before" "$dir/after" | awk -v state="$state" -v main_tid="$main_tid" \
    -v t="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" '
    { wakes = $4 - $2; ns = $5 - $3; all_w += wakes; all_ns += ns
      if ($1 == main_tid) { main_w = wakes; main_ns = ns } }
    END {
      printf "%-5s main thread: %7.1f wakes/s, %6.2f%% of a core over %.1f s\n", state, main_w / t, main_ns / t / 1e7, t
      printf "%-5s all threads: %7.1f wakes/s, %6.2f%% of a core (%d threads)\n", state, all_w / t, all_ns / t / 1e7, NR
    }'
  printf '%-5s resident memory: %s MB, %s MB after the measured seconds\n' "$state" "$rss_before" "$rss_after"
  if [[ $state == idle ]]; then
    sed -n 's/.*Idle timer fired \[\([0-9]*\)\].*/idle  timer: \1 firings of a '"$period"' s period/p' "$log" | tail -n 1
  else
    awk -v a="$stop" -v b="$exited" -v s="$state" 'BEGIN { printf "%-5s exit after SIGTERM: %.2f s\n", s, b - a }'
  fi
}

for state in $states; do
  case $state in
    idle) measure idle "$scratch/idle.lua" 0 ;;
    menu) measure menu "$scratch/demo.lua" 1 ;;
    scene) measure scene "$scratch/demo.lua" 0 ;;
    *) echo "idle: unknown state $state (idle, menu or scene)" >&2; exit 1 ;;
  esac
done
