#!/usr/bin/env bash
# Measures how much of the engine the demo's headless playthroughs run: builds
# the game and the app tests with clang's source coverage, runs the demo-level
# tests (the real game on the demo data, and the demo driven in one process)
# and prints the share of engine functions and lines reached, per folder and in
# total, then the engine files none of whose functions ran and the files only
# authoring, debug, test or failure paths reach (with the total without them).
#
#   tools/coverage.sh [build folder, default build/coverage] [gtest filter]
#
# The filter picks the playthroughs; by default every demo-level test.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/coverage}
filter=${2:-'GameRunDemo.*:Demo*:*/Demo*'}

./tools/install-deps.sh
flags="-fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate -DENGINE_TESTS=ON >/dev/null
cmake --build "$build" --target game app_tests

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/run" "$scratch/prof"
chmod 700 "$scratch/run"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run"
# One profile per process: the tests start the game executable as a child.
export LLVM_PROFILE_FILE="$scratch/prof/%p-%m.profraw"

# Each test suite in a process of its own, as ./test.sh runs them (a suite
# may rely on a fresh game), several at once.
tests=$(cd "$build/tests" && pwd)
"$tests/app_tests" --gtest_list_tests --gtest_filter="$filter" | grep -v '^ ' | grep '\.$' |
  (cd "$tests" && xargs -P "$(nproc)" -I{} "$tests/app_tests" --gtest_filter='{}*' --gtest_brief=1) >"$scratch/tests.log" 2>&1 || {
  grep -h '^\[  FAILED  \]' "$scratch/tests.log" | sort -u >&2
  echo "coverage: some playthroughs failed; the figures count what ran" >&2
}

llvm-profdata merge -sparse -o "$scratch/all.profdata" "$scratch"/prof/*.profraw
# The engine's sources: every subsystem folder, the platform layers and app/.
llvm-cov export -summary-only -instr-profile="$scratch/all.profdata" "$build/app/game" \
  -object "$build/tests/app_tests" >"$scratch/summary.json"

python3 - "$scratch/summary.json" "$PWD" <<'PY'
import json, os, sys
from collections import defaultdict

summary, root = sys.argv[1], os.path.realpath(sys.argv[2]) + "/"
folders = ["core", "script", "input", "render", "model", "scene", "physics", "character",
           "story", "stillframe", "sound", "platform", "app"]
# Files no playthrough can reach from data, with the reason; they are counted in
# the figures but listed apart from the files a playthrough should reach.
apart = {
    "core/XmlDocument.cpp": "XML debug dumps of records",
    "core/XmlDocument.h": "XML debug dumps of records",
    "scene/Q7PoseText.cpp": "the pose text form (authoring)",
    "scene/SkyDataText.cpp": "the sky text form (authoring)",
    "model/animation/TextFileLines.cpp": "text sources of imports (authoring)",
    "story/SceneActionImport.cpp": "the screen-action text import (authoring)",
    "script/ScriptVariableTools.cpp": "tools.ini exchange and XML dumps (tools)",
    "physics/PhysicsErrorReporter.cpp": "the physics library's error reports (failure)",
    "physics/PhysicsReports.h": "the physics library's error reports (failure)",
    "platform/crash/Crash.cpp": "the crash handler (failure)",
    "platform/crash/Crash.h": "the crash handler (failure)",
    "platform/crash/StackWalker.h": "the crash handler (failure)",
    "platform/audio/NullAudio.cpp": "the null sound backend (tests)",
    "platform/audio/NullAudio.h": "the null sound backend (tests)",
    "platform/input/NullBackend.cpp": "the null input backend (tests)",
    "platform/system/WebOpener.cpp": "hands an address to the desktop (not seen headless)",
    "platform/window/Clipboard.cpp": "the desktop's clipboard (not seen headless)",
}
per = defaultdict(lambda: [0, 0, 0, 0])
unreached = []
files = {}
for entry in json.load(open(summary))["data"][0]["files"]:
    name = os.path.realpath(entry["filename"])
    if not name.startswith(root):
        continue
    rel = name[len(root):]
    top = rel.split("/", 1)[0]
    if top not in folders:
        continue
    f, l = entry["summary"]["functions"], entry["summary"]["lines"]
    files[rel] = (f["covered"], f["count"], l["covered"], l["count"])
    for key in (top, "total"):
        per[key][0] += f["covered"]; per[key][1] += f["count"]
        per[key][2] += l["covered"]; per[key][3] += l["count"]
    if rel in apart:
        per["apart"][0] += f["covered"]; per["apart"][1] += f["count"]
        per["apart"][2] += l["covered"]; per["apart"][3] += l["count"]
    elif f["count"] and not f["covered"]:
        unreached.append(rel)

def share(a, b):
    return f"{100.0 * a / b:5.1f}%" if b else "    -"

print(f"{'folder':<12} {'functions':>20} {'lines':>22}")
for key in folders + ["total"]:
    fc, fn, lc, ln = per[key]
    print(f"{key:<12} {share(fc, fn)} {fc:>6}/{fn:<6} {share(lc, ln)} {lc:>7}/{ln:<7}")
fc, fn, lc, ln = (a - b for a, b in zip(per["total"], per["apart"]))
print(f"{'w/o apart':<12} {share(fc, fn)} {fc:>6}/{fn:<6} {share(lc, ln)} {lc:>7}/{ln:<7}")
print(f"\nengine files with no function reached ({len(unreached)}):")
for rel in sorted(unreached):
    print("  " + rel)
print("\nfiles only authoring, debug, test or failure paths reach (counted above):")
for rel in sorted(apart):
    fc, fn, _, _ = files.get(rel, (0, 0, 0, 0))
    print(f"  {rel:<40} {fc:>3}/{fn:<3} {apart[rel]}")
PY
