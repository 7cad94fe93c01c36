#!/usr/bin/env bash
# Installs every Debian package the project builds, tests or runs with.
# Packages already present are left alone; apt-get update runs once, and only
# when something has to be installed.
set -euo pipefail

packages=(
  build-essential g++ clang libclang-rt-dev lld cmake ninja-build pkg-config git
  zlib1g-dev libdeflate-dev libpng-dev libjpeg62-turbo-dev
  liblua5.1-0-dev
  libsdl2-dev libepoxy-dev libgl1-mesa-dri
  libopenal-dev libogg-dev libvorbis-dev
  libbullet-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libdw-dev
  libgtest-dev libgmock-dev libbenchmark-dev time
  xvfb
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
