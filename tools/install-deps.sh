#!/usr/bin/env bash
# Installs the Debian packages that a build needs, when they are missing.
#   tools/install-deps.sh            the sandbox build and its tests (procps:
#                                    pgrep, for the fault sweep)
#   tools/install-deps.sh windows    the 32-bit Windows cross-build as well,
#                                    and Wine (32-bit) to run its programs
#   tools/install-deps.sh fuzz       the fuzz targets as well (clang, libFuzzer)
#   tools/install-deps.sh benchmark  the counting tools of tools/benchmark.sh
set -euo pipefail

packages=(cmake make g++ pkg-config libgtest-dev libgmock-dev libgcrypt20-dev libexpat1-dev procps)
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
for option in "$@"; do
  case $option in
    windows)
      packages+=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 libgcrypt-mingw-w64-dev wine wine32:i386 locales zip)
      # wine32 is a package of the i386 architecture.
      if ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${sudo_cmd[@]}" dpkg --add-architecture i386
      fi
      ;;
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
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine takes the ANSI code page from the locale (932 for the suite's Japanese
# servers), and file names need that locale to be there.
if [[ " $* " == *" windows "* ]] && ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; then
  "${sudo_cmd[@]}" localedef -i ja_JP -c -f UTF-8 ja_JP.UTF-8
fi
