#!/usr/bin/env bash
# Times ./test.sh as CI runs it: a fresh clone of a commit (HEAD by default),
# pinned to two cores. Prints the build time, the test time, the total, the
# number of tests and the ten slowest test entries. The clone and its log stay in the
# printed folder for a closer look.
#
#   tools/time-tests.sh [commit] [cpu list for taskset, default: the last two cores]
set -euo pipefail
cd "$(dirname "$0")/.."

commit=${1:-HEAD}
last=$(($(nproc) - 1))
cpus=${2:-$((last - 1)),$last}

work=$(mktemp -d "${TMPDIR:-/tmp}/time-tests.XXXXXX")
git clone --quiet --no-hardlinks . "$work/clone"
git -C "$work/clone" checkout --quiet --detach "$(git rev-parse "$commit")"
log=$work/test.log

echo "time-tests: $(git rev-parse --short "$commit") in $work/clone on cpus $cpus" >&2
start=$(date +%s)
status=0
taskset -c "$cpus" "$work/clone/test.sh" >"$log" 2>&1 || status=$?
end=$(date +%s)

# ctest's own clock of the test phase; the rest of the run is the build (and the
# package check before it).
tests=$(sed -n 's/^Total Test time (real) = *\([0-9.]*\) sec$/\1/p' "$log" | tail -n 1)
tests=${tests:-0}
total=$((end - start))
awk -v total="$total" -v tests="$tests" 'BEGIN {
  build = total - tests
  printf "build  %4d min %02d s\n", build / 60, build % 60
  printf "tests  %4d min %02d s\n", tests / 60, tests % 60
  printf "total  %4d min %02d s\n", total / 60, total % 60
}'
grep -E '^[0-9]+% tests passed' "$log" || true
# A suite entry runs many tests; GoogleTest's own count of them is in CTest's log.
last=$work/clone/build/check/Testing/Temporary/LastTest.log
if [[ -f "$last" ]]; then
  awk '/^\[  PASSED  \] [0-9]+ tests?\.$/ { n += $4 } END { printf "GoogleTest tests passed: %d\n", n }' "$last"
fi
echo "ten slowest tests:"
sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) [ .*]*\(Passed\|\*\*\*Failed\|\*\*\*Timeout\|Failed\)[^0-9]*\([0-9.]*\) sec$/\3 \1/p' "$log" |
  sort -rn | head -n 10 | awk '{ printf "  %8.2f s  %s\n", $1, $2 }'
echo "log: $log"
exit "$status"
