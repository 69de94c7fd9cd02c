#!/usr/bin/env bash
# Installs the Debian packages that a build needs, when they are missing.
#   tools/install-deps.sh            the sandbox build and its tests
#   tools/install-deps.sh windows    the Windows cross-build as well
#   tools/install-deps.sh fuzz       the fuzz targets as well (clang, libFuzzer)
#   tools/install-deps.sh benchmark  the counting tools of tools/benchmark.sh
set -euo pipefail

packages=(cmake make g++ pkg-config libgtest-dev libgmock-dev libgcrypt20-dev libexpat1-dev)
for option in "$@"; do
  case $option in
    windows) packages+=(g++-mingw-w64-x86-64-posix libgcrypt-mingw-w64-dev) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    benchmark) packages+=(time strace valgrind) ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
