#!/usr/bin/env bash
# Program code reaches files, directories and the clock only through the
# platform layer (platform/winapi.h), so that in the sandbox every file is a
# file of the emulated host and every time the sandbox clock. The C++ library's
# own file and clock facilities would bypass it silently: this check refuses
# them, with what to use instead.
#   tools/check-seam.sh [DIR ...]    default: cleanup maintenance standins common
set -uo pipefail
cd "$(dirname "$0")/.."
dirs=("$@")
((${#dirs[@]})) || dirs=(cleanup maintenance standins common)

# pattern<TAB>what to use instead
rules=$'#include[[:space:]]*<(fstream|ifstream|ofstream|filesystem|iostream)>\tfiles: fopen, CreateFileA, _findfirst and the other calls of platform/winapi.h
std::(i|o)?fstream|std::filesystem\tfiles: fopen, CreateFileA, _findfirst and the other calls of platform/winapi.h
#include[[:space:]]*<(chrono|thread)>\tthe clock and waits: time, localtime, Sleep, MsgWaitForMultipleObjects of platform/winapi.h
std::chrono|system_clock|steady_clock|std::this_thread\tthe clock and waits: time, localtime, Sleep, MsgWaitForMultipleObjects of platform/winapi.h
std::(time|localtime|gmtime|fopen|clock)[[:space:]]*\\(\tthe unqualified time, localtime and fopen of platform/winapi.h'

found=0
while IFS= read -r file; do
    while IFS=$'\t' read -r pattern advice; do
        while IFS= read -r hit; do
            [[ -n "$hit" ]] || continue
            echo "$file:${hit%%:*}: reaches past the platform layer; use $advice"
            found=1
        done < <(grep -n -E "$pattern" "$file" | grep -v -E '^[0-9]+:[[:space:]]*//' | cut -d: -f1 | sed 's/$/:/')
    done <<< "$rules"
done < <(find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
exit $found
