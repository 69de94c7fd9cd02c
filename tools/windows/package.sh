#!/usr/bin/env bash
# Makes the release package of the Windows build: a folder and its zip
# holding exactly what goes onto a server, Expirex.exe and Hostcare.exe
# stripped and INSTALL.txt (CR LF), and beside them, not in them, the
# programs' debug information for crash analysis (NAME.exe.debug, which the
# stripped programs name in their .gnu_debuglink). Never a stand-in DLL: a
# file named as one of the suite's libraries would overwrite it on the server.
#   tools/windows/package.sh [BUILD_DIR]      default: build/windows
# Makes BUILD_DIR/package/hostcare-VERSION{/,.zip,-debug/}.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/windows}
objcopy=${OBJCOPY:-i686-w64-mingw32-objcopy}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
programs=(Expirex.exe Hostcare.exe)

# version.txt (written by CMake): the file version, then its text with the commit.
{ read -r version && read -r version_text; } < "$build/version.txt"
name=hostcare-$version
out=$build/package
rm -rf "${out:?}"  # the package of an earlier build goes: one version at a time
mkdir -p "$out/$name" "$out/$name-debug"

for program in "${programs[@]}"; do
  "$objcopy" --only-keep-debug "$build/$program" "$out/$name-debug/$program.debug"
  "$objcopy" --strip-all "$build/$program" "$out/$name/$program"
  # The link names the debug file without its folder; a debugger finds it
  # beside the program or in its debug folders.
  (cd "$out/$name-debug" && "$objcopy" --add-gnu-debuglink="$program.debug" "../$name/$program")
done
sed -e "s/@VERSION@/$version_text/" -e 's/$/\r/' tools/windows/INSTALL.txt > "$out/$name/INSTALL.txt"

# The package holds exactly these files, stripped, and no name of the suite's.
failed=0
fail() { echo "package: $*"; failed=1; }
expected=$(printf '%s\n' "${programs[@]}" INSTALL.txt | sort)
[[ "$(cd "$out/$name" && find . -mindepth 1 -printf '%P\n' | sort)" == "$expected" ]] ||
  fail "$out/$name holds $(cd "$out/$name" && find . -mindepth 1 -printf '%P ') instead of exactly $(echo $expected)"
for def in contracts/*.def; do
  library=$(basename "$def" .def)
  if find "$out/$name" -iname "$library.*" | grep -q .; then fail "$out/$name holds a file named as the suite's $library"; fi
done
for program in "${programs[@]}"; do
  if "$objdump" -h "$out/$name/$program" | grep -q '\.debug_'; then fail "$program in the package is not stripped"; fi
done
((failed)) && exit 1

(cd "$out" && rm -f "$name.zip" && zip -qrX "$name.zip" "$name")
echo "package: $out/$name.zip ($version_text), debug information in $out/$name-debug"
ls -l "$out/$name" "$out/$name-debug" "$out/$name.zip"
