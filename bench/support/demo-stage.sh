# shellcheck shell=bash
# Sourced by the scripts in bench/ that run the demo game. Builds the targets
# they need in a release build folder (configured with the benchmarks when it
# holds no build yet), then stage_demo <scratch> <script> [menu] [seconds]
# makes a copy of the demo in <scratch>/demo with one more script, which loads
# after the demo's own, starting at its menu when menu is 1 (default 0: straight
# into its scene, which ends after `seconds` of game time, default the demo's
# own), and points the game's data, settings, cache and runtime
# folders into <scratch>. Without a display the window is SDL's offscreen one
# and sound goes to OpenAL's null device, as in the tests.
#
# Expects root (the checkout) and build (the build folder) to be set; sets
# build to its absolute path.
: "${root:?}" "${build:?}"

./tools/install-deps.sh

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_BENCHMARKS=ON >/dev/null
fi
cmake --build "$build" --target game demo_shaders bench_bare_window varpack datapack >/dev/null
build=$(cd "$build" && pwd)

stage_demo() {
  local scratch=$1 script=$2 menu=${3:-0} seconds=${4:-}
  # The demo's data root beside the files the game reads next to itself (its
  # settings, splash picture and shader package); scripts load in the order of
  # their names.
  local stage="$scratch/stage" demo="$scratch/demo"
  cp -r "$build/app/demo-source" "$stage"
  sed -e "s/^demo\.start_menu number .*/demo.start_menu number $menu/" \
    -e "${seconds:+s/^demo\.seconds number .*/demo.seconds number $seconds/}" \
    "$root/demo/globals.vars" >"$scratch/globals.vars"
  cp "$script" "$stage/data/000.pak/zz_bench.lua"
  "$build/tools/varpack" "$scratch/globals.vars" "$stage/data/000.pak/var/globals.ptxt4"
  mkdir -p "$demo"
  "$build/tools/datapack" --quiet --time 0 "$stage" "$demo"
  cp "$build/app/game.ini" "$build/app/splash_screen.dds" "$build/app/shaders.0050" "$demo/"
  cp "$build/app/game" "$demo/game"

  mkdir -p "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/run"
  chmod 700 "$scratch/run"
  export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
  export XDG_RUNTIME_DIR="$scratch/run"
  if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
    export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
  fi
}
