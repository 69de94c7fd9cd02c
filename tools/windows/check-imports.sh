#!/usr/bin/env bash
# Holds the Windows build to tools/windows/imports.txt: each program imports
# exactly the suite's DLLs and entries listed for it (vtxmisc by ordinal
# only) and otherwise only Windows' own DLLs; each stand-in DLL exports
# exactly its entries and imports no DLL of the suite. Reads the files'
# import and export tables with objdump -p.
#   tools/windows/check-imports.sh [BUILD_DIR]      default: build/windows
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/windows}
list=tools/windows/imports.txt
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
failed=0
fail() { echo "check-imports: $*"; failed=1; }
lower() { tr '[:upper:]' '[:lower:]'; }
sorted() { tr ' ' '\n' | sed '/^$/d' | sort -u | tr '\n' ' ' | sed 's/ $//'; }

# "DLL entry" lines of a file's import table; an entry bound by ordinal is @N.
imports() {
  "$objdump" -p "$1" | awk '
    /^[[:space:]]*DLL Name:/ { dll = $3; next }
    dll != "" && /^[[:space:]]*$/ { dll = ""; next }
    dll != "" && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ {
      print dll, ($3 == "<none>" ? "@" $2 : $3) }'
}
# The entries of a DLL's export table: the names, or @N for each ordinal when
# the DLL exports no names.
exports() {
  "$objdump" -p "$1" | awk '
    /^Export Address Table --/ { base = 1; eat = 1; next }
    /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
    /^[[:space:]]*$/ { eat = 0; names = 0; next }
    eat && /\+base\[/ { n = $0; sub(/.*\+base\[[[:space:]]*/, "", n); sub(/\].*/, "", n); ordinals = ordinals " @" n }
    names && /^[[:space:]]*\[/ { found = found " " $NF }
    END { print (found != "" ? found : ordinals) }'
}

windows=" $(awk '$1 == "windows" { $1 = ""; print }' "$list" | lower) "
files=$(awk '$1 == "import" { print $2 } $1 == "export" { print $2 }' "$list" | sort -u)
for file in $files; do
  path="$build/$file"
  [[ -f "$path" ]] || { fail "$path is missing"; continue; }
  table=$(imports "$path")
  # Every DLL the file imports is Windows' own or listed for it.
  for dll in $(awk '{ print $1 }' <<< "$table" | sort -u); do
    key=$(lower <<< "$dll")
    expected=$(awk -v f="$file" -v d="$key" '$1 == "import" && $2 == f && tolower($3) == d' "$list")
    [[ -n "$expected" || "$windows" == *" $key "* ]] || fail "$file imports $dll, which is neither Windows' own nor listed for it"
  done
  # Every listed DLL is imported with exactly its entries.
  while read -r _ _ dll entries; do
    [[ -n "$dll" ]] || continue
    want=$(sorted <<< "$entries")
    got=$(awk -v d="$(lower <<< "$dll")" 'tolower($1) == d { printf "%s ", $2 }' <<< "$table" | sorted)
    if [[ -z "$got" ]]; then fail "$file does not import $dll"
    elif [[ "$got" != "$want" ]]; then fail "$file imports from $dll: $got; expected: $want"
    fi
  done < <(awk -v f="$file" '$1 == "import" && $2 == f' "$list")
  # A stand-in DLL exports exactly its entries.
  expected=$(awk -v f="$file" '$1 == "export" && $2 == f { $1 = ""; $2 = ""; print }' "$list" | sorted)
  if [[ -n "$expected" ]]; then
    got=$(exports "$path" | sorted)
    [[ "$got" == "$expected" ]] || fail "$file exports: ${got:-nothing}; expected: $expected"
  fi
done
# The programs' headers name the oldest Windows they run on, and each
# program carries its version and manifest resources.
minimum=$(awk '$1 == "minimum" { print $2 }' "$list")
while read -r _ file types; do
  path="$build/$file"
  [[ -f "$path" ]] || { fail "$path is missing"; continue; }
  header=$("$objdump" -p "$path")
  for field in OSystemVersion SubsystemVersion; do
    got="$(awk -v f="Major$field" '$1 == f { print $2 }' <<< "$header").$(awk -v f="Minor$field" '$1 == f { print $2 }' <<< "$header")"
    [[ "$got" == "$minimum" ]] || fail "$file says Windows $got in its $field; the oldest it runs on is $minimum"
  done
  # The types: the entries of the resource directory's first level, which
  # objdump indents by three blanks (the names and languages below by more).
  got=$(for id in $(awk '/The .rsrc Resource Directory section/ { on = 1; next }
                         on && /^[0-9a-f]+   Entry: ID:/ { sub(/.*ID: 0x/, ""); sub(/,.*/, ""); print }' <<< "$header"); do
          echo $((16#$id))
        done | sorted)
  [[ "$got" == "$(sorted <<< "$types")" ]] || fail "$file carries resources of types: ${got:-none}; expected: $types"
done < <(awk '$1 == "resources"' "$list")

((failed)) || echo "check-imports: $(wc -w <<< "$files") files bind the suite's libraries as listed in $list; the programs carry their resources and say Windows $minimum"
exit $failed
