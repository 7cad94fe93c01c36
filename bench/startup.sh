#!/usr/bin/env bash
# Start-up to exit of the demo game against a bare SDL2 program that opens an
# OpenGL 3.3 window, clears it, swaps and exits (bench_bare_window). The demo
# runs from a copy of its data root without its menu, with one more script
# whose 1 ms timer ends it at the first frame that game time reaches, whatever
# the demo goes on to do (the clock starts again after loads: the demo shows
# its splash and three scene frames, the last drawn after the quit); the
# two programs run alternately, the median wall time, processor time (all
# threads), peak resident memory and page faults of each are printed, then the
# ratio of the median wall times, with that of the processor times, steadier
# on a busy machine.
#
#   bench/startup.sh [release build folder, default build/bench] [pairs, default 20]
#
# A folder that holds no build yet is configured as a release build with the
# benchmarks (bench/support/demo-stage.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=${1:-build/bench}
pairs=${2:-20}
. bench/support/demo-stage.sh

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The added script wraps the demo's game_start.
cat >"$scratch/startup.lua" <<'LUA'
local demo_game_start = game_start
function game_start()
    timersAPI:getGlobal():create("startup_end", 0.001):setEvent(onAction, "startup_bench_end")
    demo_game_start()
end
function startup_bench_end(timer)
    log("Start-up timer [", timer:id(), "] fired")
    world:quitGame()
end
LUA
stage_demo "$scratch" "$scratch/startup.lua"
demo="$scratch/demo"

game_times=()
game_cpu=()
game_memory=()
game_faults=()
bare_times=()
bare_cpu=()
bare_memory=()
bare_faults=()

# Runs a program once; appends its wall time and processor time (ms), its
# peak resident memory (KiB) and its page faults to the named arrays. A program
# that fails ends the script.
measure() {
  local -n time_list=$1 cpu_list=$2 memory_list=$3 fault_list=$4
  shift 4
  local start=$EPOCHREALTIME
  if ! /usr/bin/time -f '%U %S %M %R' -o "$scratch/usage" "$@" >/dev/null 2>"$scratch/stderr"; then
    echo "startup: $1 failed:" >&2
    cat "$scratch/stderr" >&2
    exit 1
  fi
  local end=$EPOCHREALTIME
  time_list+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) * 1000 }')")
  cpu_list+=("$(tail -n 1 "$scratch/usage" | awk '{ printf "%.0f", ($1 + $2) * 1000 }')")
  memory_list+=("$(tail -n 1 "$scratch/usage" | awk '{ print $3 }')")
  fault_list+=("$(tail -n 1 "$scratch/usage" | awk '{ print $4 }')")
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Shared libraries a program loads, those it opens itself included.
libraries() {
  LD_DEBUG=files "$@" 2>&1 >/dev/null | grep -c 'calling init:' || true
}

log="$scratch/data/Games/engine demo/log/game.log"
for ((i = 0; i < pairs; ++i)); do
  # Each program goes first in every other pair.
  if ((i % 2 == 0)); then
    measure game_times game_cpu game_memory game_faults "$demo/game"
    measure bare_times bare_cpu bare_memory bare_faults "$build/bench/bench_bare_window"
  else
    measure bare_times bare_cpu bare_memory bare_faults "$build/bench/bench_bare_window"
    measure game_times game_cpu game_memory game_faults "$demo/game"
  fi
  if ! grep -q 'Start-up timer \[startup_end\] fired' "$log"; then
    echo "startup: the demo ended before its timer fired; its log:" >&2
    cat "$log" >&2
    exit 1
  fi
  if grep -q 'Fail to load shaders data package' "$log"; then
    echo "startup: the demo ran without its shader package; its log:" >&2
    cat "$log" >&2
    exit 1
  fi
done

game_ms=$(median "${game_times[@]}")
bare_ms=$(median "${bare_times[@]}")
game_cpu_ms=$(median "${game_cpu[@]}")
bare_cpu_ms=$(median "${bare_cpu[@]}")
game_kib=$(median "${game_memory[@]}")
bare_kib=$(median "${bare_memory[@]}")
game_fault_count=$(median "${game_faults[@]}")
bare_fault_count=$(median "${bare_faults[@]}")
printf 'demo start to exit: %8.1f ms median (cpu %6.0f ms), peak RSS %7.1f MiB, %6.0f page faults, %3d shared libraries\n' \
  "$game_ms" "$game_cpu_ms" "$(awk -v k="$game_kib" 'BEGIN { print k / 1024 }')" "$game_fault_count" \
  "$(libraries "$demo/game")"
printf 'bare GL 3.3 window: %8.1f ms median (cpu %6.0f ms), peak RSS %7.1f MiB, %6.0f page faults, %3d shared libraries\n' \
  "$bare_ms" "$bare_cpu_ms" "$(awk -v k="$bare_kib" 'BEGIN { print k / 1024 }')" "$bare_fault_count" \
  "$(libraries "$build/bench/bench_bare_window")"
awk -v g="$game_ms" -v b="$bare_ms" -v gc="$game_cpu_ms" -v bc="$bare_cpu_ms" -v n="$pairs" \
  'BEGIN { printf "ratio startup: %.3fx bare window (cpu %.3fx) medians of %d pairs\n", g / b, gc / bc, n }'
