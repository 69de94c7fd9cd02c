#!/usr/bin/env bash
# Makes the import library of one of the suite's DLLs from its .def file, as
# the programs bind it: each export of the .def is a plain name (and for
# vtxmisc an ordinal); the functions are declared once in contracts/, with the
# calling convention of contracts/suite_call.h, which decorates the name a
# 32-bit caller refers to ("KsiRecvServer2@8" for a __stdcall function of
# eight bytes of arguments). A probe that takes the address of every export
# through its declaration tells those decorated names; the .def is written
# again with them, and the import library made with the decoration killed,
# so the DLL is asked for the plain name (or only the ordinal).
#   import-library.sh CXX NM DLLTOOL SOURCE_DIR DEF OUT_DEF OUT_LIBRARY [CXXFLAG...]
# OUT_DEF is also what the stand-in DLL is linked with (-Wl,--kill-at); the
# compiler flags are the build's definitions, which the contracts may need.
set -euo pipefail
cxx=$1 nm=$2 dlltool=$3 source=$4 def=$5 out_def=$6 out_library=$7
shift 7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The exports: indented lines after EXPORTS, the name first.
mapfile -t names < <(sed -n '/^EXPORTS/,$ { s/;.*//; /^[[:space:]]\+[A-Za-z_]/ { s/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\).*/\1/; p } }' "$def")
((${#names[@]})) || { echo "$def: no exports" >&2; exit 1; }

{
  for header in "$source"/contracts/*.h; do echo "#include \"contracts/$(basename "$header")\""; done
  echo 'extern "C" const void* const suiteCallProbe[] = {'
  for name in "${names[@]}"; do echo "    reinterpret_cast<const void*>(&$name),"; done
  echo '};'
} > "$work/probe.cpp"
"$cxx" -std=c++20 "$@" -I"$source" -c "$work/probe.cpp" -o "$work/probe.o"
"$nm" -u "$work/probe.o" | awk '{ print $NF }' > "$work/symbols"

decorated() {  # the symbol a caller of $1 refers to, without the leading underscore
  local symbol
  symbol=$(grep -E "^_$1(@[0-9]+)?\$" "$work/symbols" || true)
  [[ -n "$symbol" ]] || { echo "$def: $1 has no declaration in contracts/" >&2; exit 1; }
  echo "${symbol#_}"
}

in_exports=0
while IFS= read -r line || [[ -n "$line" ]]; do
  line=${line%$'\r'}
  if ((in_exports)) && [[ "$line" =~ ^([[:space:]]+)([A-Za-z_][A-Za-z0-9_]*)(.*)$ ]]; then
    echo "${BASH_REMATCH[1]}$(decorated "${BASH_REMATCH[2]}")${BASH_REMATCH[3]}"
  else
    [[ "$line" =~ ^EXPORTS ]] && in_exports=1
    echo "$line"
  fi
done < "$def" > "$work/decorated.def"

"$dlltool" --kill-at -d "$work/decorated.def" -l "$work/library.a"
mv "$work/decorated.def" "$out_def"
mv "$work/library.a" "$out_library"
