#!/usr/bin/env bash
# Runs a fuzzing campaign: each fuzz target for the given number of seconds,
# several at a time, starting from its seeds and regression inputs. New inputs go
# to a corpus folder per target, findings to a findings folder per target; the
# summary gives the executions and executions per second of each.
#
#   fuzz/campaign.sh [-j parallel] [-b build folder] [-o output folder] seconds [target...]
#
# The build folder (default build/check, as ./test.sh makes it) must have been
# built with ENGINE_FUZZ=ON; without targets named, every target runs.
set -euo pipefail
cd "$(dirname "$0")/.."

parallel=4
build=build/check
out=build/fuzz-campaign
while getopts "j:b:o:" option; do
  case $option in
    j) parallel=$OPTARG ;;
    b) build=$OPTARG ;;
    o) out=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if (($# < 1)); then
  echo "usage: $0 [-j parallel] [-b build folder] [-o output folder] seconds [target...]" >&2
  exit 2
fi
seconds=$1
shift
if (($# > 0)); then
  targets=("$@")
else
  mapfile -t targets <"$build/fuzz/targets.txt"
fi

# The package, rules and INI targets write their input to a temporary folder: a
# memory-backed one keeps the disk's flushes out of the campaign.
if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_stack_use_after_return=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tools/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run() {
  local target=$1
  local corpus=$out/$target/corpus findings=$out/$target/findings
  mkdir -p "$corpus" "$findings"
  local inputs=("$build/fuzz/seeds/$target")
  [[ -d fuzz/regressions/$target ]] && inputs+=("fuzz/regressions/$target")
  # The new corpus comes first: libFuzzer adds what it finds to the first folder.
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "${inputs[@]}" >"$out/$target/log" 2>&1 || true
}

mkdir -p "$out"
running=0
for target in "${targets[@]}"; do
  run "$target" &
  running=$((running + 1))
  if ((running >= parallel)); then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
printf "%-15s %14s %10s %9s %5s\n" target executions "exec/s" findings slow
for target in "${targets[@]}"; do
  log=$out/$target/log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  found=$(find "$out/$target/findings" -type f ! -name 'slow-unit-*' | wc -l)
  slow=$(find "$out/$target/findings" -type f -name 'slow-unit-*' | wc -l)
  printf "%-15s %14s %10s %9s %5s\n" "$target" "${runs:-?}" "${rate:-?}" "$found" "$slow"
  ((found == 0)) || status=1
done
exit $status
