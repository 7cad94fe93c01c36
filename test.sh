#!/usr/bin/env bash
# Builds the engine with clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors, and runs every test headless, the fuzz targets over their
# seeds and regression inputs among them; the benchmarks are built, never run.
# The exit code is the tests' verdict.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh

# clang, whose sanitizers also serve the fuzz targets (the same build, instrumented
# for libFuzzer); warnings are errors here. Line tables are all the debug
# information the sanitizers' reports need (file and line of every frame), and
# a good part less to compile and link than full debug information.
build=build/check
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
  -DENGINE_SANITIZE=ON -DENGINE_STRICT=ON -DENGINE_FUZZ=ON -DENGINE_TESTS=ON -DENGINE_BENCHMARKS=ON >/dev/null
cmake --build "$build"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/run"
chmod 700 "$scratch/run"

export SDL_VIDEODRIVER=offscreen
export SDL_AUDIODRIVER=dummy
export ALSOFT_DRIVERS=null
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/run"
# The leak checker's tracking of dynamic TLS blocks can crash its scan of the
# threads the GL driver (loaded at run time) leaves at exit; it is off.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Each test suite runs as one entry; the single-test entries (label "each") are
# for ctest -R and would run every test twice.
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE '^each$'
