#!/usr/bin/env bash
# Runs each scenario twice, in the host sandbox and under Wine, and fails when
# their outcomes differ. A scenario (tests/scenarios/*.scenario) lays out one
# Windows host in the sandbox's format (HKLM.reg, drives/c/...) and names the
# program to run; the runner then
#   - in the sandbox: runs the sandbox build on a copy of that host, its
#     programs linked in place, with the clock instant;
#   - under Wine: imports HKLM.reg into the registry of a 32-bit Wine prefix
#     (reg import), copies drive C into the prefix's drive C, puts the
#     Windows build's programs with the stand-in DLLs beside them, and runs
#     the program there, with real files, real processes and the real message
#     queue (and real time);
#   - compares the outcomes: the exit code, standard output and error (CR LF
#     as LF: Windows' text mode writes a line end as CR LF), and every file
#     left on the scenario's part of drive C (event logs, Hostcare.csv, the
#     ticket store, ...) byte for byte, time stamps masked.
# A scenario's own expectations are checked on the sandbox's outcome, so
# that two runs that agree in doing nothing do not pass. A scenario may run
# its program several times at once (copies=N; the exit codes then read
# "0 0"), and name the files whose lines the copies write in no fixed order
# (unordered), which are compared sorted.
#
#   tests/scenarios/run.sh [--sandbox-only] [NAME...]     default: every scenario
#
# Needs the sandbox build (build/default) and, unless --sandbox-only, the
# Windows build (build/windows) and Wine; the Wine prefix is made once in
# build/wine-prefix. Outcomes land in build/scenarios/NAME/{sandbox,wine}.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
sandbox_build=$root/${SANDBOX_BUILD:-build/default}
windows_build=$root/${WINDOWS_BUILD:-build/windows}
work=$root/build/scenarios
here=$root/tests/scenarios

use_wine=1
if [[ "${1:-}" == --sandbox-only ]]; then use_wine=0; shift; fi
names=("$@")
if ((${#names[@]} == 0)); then
  for file in "$here"/*.scenario; do names+=("$(basename "$file" .scenario)"); done
fi

# ---- Helpers for the scenarios' layouts ------------------------------------
# $host is the host being laid out.

# A scenario spells its paths in UTF-8; on the host's disk the sandbox keeps
# a name's code page 932 bytes, as the programs pass them. The separators go
# first: a code page 932 trail byte may be 0x5C ("ソ" is 83 5C), which is no
# separator. Under Wine the disk holds names in UTF-8 (see run_wine).
cp932() { LC_ALL=C iconv -f UTF-8 -t CP932; }
utf8() { LC_ALL=C iconv -f CP932 -t UTF-8; }
native_path() {
  local path=${1//\\//}
  if [[ -n "$(printf '%s' "$path" | LC_ALL=C tr -d '\000-\177')" ]]; then printf '%s' "$path" | cp932
  else printf '%s' "$path"
  fi
}
# The host path of a Windows path of drive C (no case folding: the layout
# writes names as the scenario spells them).
host_path() {
  [[ "${1//\\//}" =~ ^[Cc]:(/.*)?$ ]] || { echo "not a path of drive C: $1" >&2; return 1; }
  local path; path=$(native_path "$1") || return 1
  echo "$host/drives/c${path:2}"
}
# write 'C:\path' < content: a file, its directory made.
write() {
  local file; file=$(host_path "$1") || return 1
  mkdir -p "$(dirname "$file")" && cat > "$file"
}
# lines 'C:\path' LINE...: a text file of CR LF lines.
lines() {
  local path=$1; shift
  printf '%s\r\n' "$@" | write "$path"
}
# registry LINE...: adds CR LF lines to the export of HKEY_LOCAL_MACHINE.
registry() {
  [[ -f "$host/HKLM.reg" ]] || printf 'Windows Registry Editor Version 5.00\r\n\r\n' > "$host/HKLM.reg"
  printf '%s\r\n' "$@" >> "$host/HKLM.reg"
}
# The suite's installation and log directories, and the ticket store's.
suite_registry() {
  registry '[HKEY_LOCAL_MACHINE\SOFTWARE\KELDA\SuiteBase]' '"INSTALLDIR"="C:\\Suite"' '' \
           '[HKEY_LOCAL_MACHINE\SOFTWARE\KELDA\SuiteBase\Common\Log]' '"LogRoot"="C:\\Suite\\log"' \
           '"RotSize"=dword:00000064' '"Generation"=dword:00000005' '' \
           '[HKEY_LOCAL_MACHINE\SOFTWARE\KELDA\OakCommon2]' '"InstallDir"="C:\\Oak"' ''
  mkdir -p "$(host_path 'C:\Suite\log')"
}
# ticket FIXTURE 'C:\path' AGE_DAYS: a ticket file written by the suite's
# Java platform (tests/fixtures/tickets), made AGE_DAYS days old.
ticket() {
  local file; file=$(host_path "$2") || return 1
  mkdir -p "$(dirname "$file")"
  cp "$root/tests/fixtures/tickets/$1.ticket" "$file" && touch -d "$3 days ago" "$file"
}
# The job schedules written by the suite (tests/fixtures/schedules) in
# C:\Suite\Master.
schedules() {
  local edition
  for edition in LPQ LPN HMX2; do
    write "C:\\Suite\\Master\\$edition\\Schedule.csv" < "$root/tests/fixtures/schedules/$edition/Schedule.csv"
  done
}
# service NAME STATE START [STOP_SECONDS]: a service of the host, STATE
# running or stopped, START auto, demand or disabled, its stop taking
# STOP_SECONDS. In the sandbox a line of the host's services table
# (services.txt); under Wine a service registered with sc create, which
# tests/scenarios/suite_service.cpp is.
service() {
  printf '%-18s %-16s %-9s %s\r\n' "$1" "$2" "$3" "${4:+stop=$4}" >> "$host/services.txt"
}
# program 'C:\path' KIND: a program at that place; KIND is expirex, hostcare
# (the built programs) or child (tests/scenarios/suite_child.cpp).
program() {
  local file; file=$(host_path "$1") || return 1
  mkdir -p "$(dirname "$file")"
  echo "$1 $2" >> "$host/programs.list"
}

# ---- Checks of a scenario's expectations, on the sandbox's outcome ----------
# $outcome is the outcome directory; each failed check is reported.
expect_failures=0
expectation() { echo "  expected: $*"; expect_failures=$((expect_failures + 1)); }
outcome_path() { local path; path=$(native_path "$1"); echo "$outcome/drive-c${path:2}"; }
left() { local p; for p in "$@"; do [[ -e "$(outcome_path "$p")" ]] || expectation "$p left"; done; }
gone() { local p; for p in "$@"; do [[ ! -e "$(outcome_path "$p")" ]] || expectation "$p gone"; done; }
# logged 'C:\file' TEXT: a line of the file holds TEXT.
logged() { grep -qF -- "$2" "$(outcome_path "$1")" 2>/dev/null || expectation "$1 holds \"$2\""; }
not_logged() { ! grep -qF -- "$2" "$(outcome_path "$1")" 2>/dev/null || expectation "$1 without \"$2\""; }
# printed TEXT: a line of standard output holds TEXT.
printed() { grep -qF -- "$1" "$outcome/stdout" 2>/dev/null || expectation "standard output holds \"$1\""; }
exit_code() { [[ "$(cat "$outcome/exit-code")" == "$1" ]] || expectation "exit code $1, not $(cat "$outcome/exit-code")"; }

# ---- Known differences between the sandbox and Windows -----------------------------
# known_difference 'C:\file' SED_SCRIPT WHY: Wine's outcome of that file is
# rewritten by the script before the comparison (a scenario's differences()).
known_difference() {
  local file; file=$(outcome_path "$1")
  if [[ -f "$file" ]] && ! LC_ALL=C sed -E "$2" "$file" | cmp -s - "$file"; then
    LC_ALL=C sed -i -E "$2" "$file"
    echo "  known difference, $1: $3"
  else
    # A rule that no longer applies hides nothing: it goes, or the scenario changed.
    echo "  the known difference did not show, $1: $3"
    expect_failures=$((expect_failures + 1))
  fi
}

# The services as the sandbox's table names them: "name state start", sorted.
table_services() {
  [[ -f "$1" ]] && tr -d '\r' < "$1" | awk '!/^[ \t]*([;#]|$)/ { print $1, tolower($2), tolower($3) }' | sort
}

# ---- Outcomes ------------------------------------------------------------------
mask() { LC_ALL=C sed -E 's#[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}#YYYY/MM/DD hh:mm:ss#g'; }
# stream RAW NAME: a program's standard output or error, masked, as NAME
# with each CR LF as LF (in text mode Windows writes a line feed as CR LF, the
# sandbox as LF; a CR of the program's own before that, a CR CR LF on Windows,
# stays and shows), and as NAME.bytes as written (not compared: for a
# scenario's expectations on line ends).
stream() { mask < "$1" > "$2.bytes" && rm "$1" && LC_ALL=C sed 's/\r$//' "$2.bytes" > "$2"; }

# collect DRIVE_C OUTCOME [NAMES]: the files of the scenario's top
# directories of drive C (those of its layout), masked, without the programs
# put there; NAMES utf8 when the drive holds names in UTF-8 (Wine's), which
# the outcome gives in code page 932, as the sandbox's does.
collect() {
  local drive=$1 out=$2 names=${3:-} top file relative
  mkdir -p "$out/drive-c"
  while IFS= read -r top; do
    [[ -n "$names" ]] && top=$(printf '%s' "$top" | utf8)
    [[ -e "$drive/$top" ]] || continue
    while IFS= read -r -d '' file; do
      relative=${file#"$drive"/}
      [[ -n "$names" ]] && relative=$(printf '%s' "$relative" | cp932)
      grep -qxF "$relative" "$out/../placed" && continue
      if [[ -d "$file" ]]; then mkdir -p "$out/drive-c/$relative"
      else mkdir -p "$(dirname "$out/drive-c/$relative")"; mask < "$file" > "$out/drive-c/$relative"
      fi
    done < <(find "$drive/$top" -print0)
  done < <(cd "$layout/drives/c" && ls -A)
}

# The files a run puts on drive C besides the layout: the programs, and on
# Windows the stand-in DLLs beside the programs of the build.
placed_files() {
  local path kind dir
  while read -r path kind; do
    path=${path//\\//}; echo "${path:3}"
    if [[ $kind != child ]]; then
      dir=$(dirname "${path:3}")
      for dll in "$windows_build"/*.dll; do echo "$dir/$(basename "$dll")"; done
    fi
  done < "$layout/programs.list" | sort -u
}

# run_copies STDOUT COMMAND...: runs the scenario's program ($copies of it at
# once, default one) and prints their exit codes, space-separated in the order
# the copies were started; their standard output goes to the file STDOUT and
# their standard error to standard error, one copy after the other.
run_copies() {
  local stdout=$1 i pids=() codes=() status
  shift
  : > "$stdout"
  for ((i = 0; i < ${copies:-1}; ++i)); do
    "$@" > "$work/$name/stdout-$i" 2> "$work/$name/stderr-$i" &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}"; status=$?
    codes+=("$status")
    cat "$work/$name/stdout-$i" >> "$stdout" && rm -f "$work/$name/stdout-$i"
    cat "$work/$name/stderr-$i" >&2 && rm -f "$work/$name/stderr-$i"
  done
  echo "${codes[*]}"
}

# The files whose lines the scenario's copies write in no fixed order
# (unordered 'C:\file'...): sorted in both outcomes before they are compared.
sort_unordered() {
  local out=$1 path file
  for path in $(unordered); do
    path=${path//\\//}; file=$out/drive-c${path:2}
    [[ -f "$file" ]] && LC_ALL=C sort -o "$file" "$file"
  done
}

# ---- The sandbox -----------------------------------------------------------------
run_sandbox() {
  local out=$1 host=$1/host path kind target
  cp -a "$layout" "$host"
  printf '%s\r\n' '[Clock]' 'Speed=instant' > "$host/host.ini"
  while read -r path kind; do
    case $kind in
      expirex) target=$sandbox_build/expirex ;;
      hostcare) target=$sandbox_build/hostcare ;;
      child) target=$sandbox_build/tests/scenarios/scenario_child ;;
    esac
    ln -sf "$target" "$(host_path "$path")"
  done < "$layout/programs.list"
  local program; program=$(host_path "$run")
  (cd "$host" && run_copies "$out/stdout.raw" env HOSTCARE_SANDBOX="$host" timeout 300 "$program" "${arguments[@]}") \
    > "$out/exit-code" 2> "$out/stderr.raw"
  stream "$out/stdout.raw" "$out/stdout"
  [[ -f "$host/services.txt" ]] && table_services "$host/services.txt" > "$out/services"
  stream "$out/stderr.raw" "$out/stderr"
  collect "$host/drives/c" "$out"
  sort_unordered "$out"
}

# ---- Wine ----------------------------------------------------------------------------
export WINEPREFIX=$root/build/wine-prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

# A 32-bit prefix, made once; its registry as made is kept to start every
# scenario from.
prepare_wine() {
  if [[ ! -f "$WINEPREFIX/system.reg.made" ]]; then
    rm -rf "$WINEPREFIX"
    echo "making the Wine prefix $WINEPREFIX"
    wineboot -i > /dev/null 2>&1 && wineserver -w || return 1
    cp "$WINEPREFIX/system.reg" "$WINEPREFIX/system.reg.made"
  fi
}
reset_wine() {
  wineserver -k > /dev/null 2>&1; wineserver -w
  cp "$WINEPREFIX/system.reg.made" "$WINEPREFIX/system.reg"
  local top
  for top in $(cat "$WINEPREFIX/scenario-tops" 2>/dev/null); do rm -rf "${WINEPREFIX:?}/drive_c/$top"; done
  rm -f "$WINEPREFIX/scenario-tops"
}
run_wine() {
  local out=$1 drive=$WINEPREFIX/drive_c path kind dir
  reset_wine
  (cd "$layout/drives/c" && ls -A) | utf8 > "$WINEPREFIX/scenario-tops"
  # Wine keeps names in UTF-8 on the disk: the layout's code page 932 names
  # are copied under their UTF-8 forms.
  local file relative
  while IFS= read -r -d '' file; do
    relative=$(printf '%s' "${file#"$layout/drives/c/"}" | utf8)
    if [[ -d "$file" ]]; then mkdir -p "$drive/$relative"; else cp -p "$file" "$drive/$relative"; fi
  done < <(find "$layout/drives/c" -mindepth 1 -print0)
  while read -r path kind; do
    path=${path//\\//}; path=$drive/${path:3}
    case $kind in
      expirex) cp "$windows_build/Expirex.exe" "$path" ;;
      hostcare) cp "$windows_build/Hostcare.exe" "$path" ;;
      child) cp "$windows_build/tests/scenarios/ScenarioChild.exe" "$path" ;;
    esac
    [[ $kind == child ]] || cp "$windows_build"/*.dll "$(dirname "$path")/"
  done < "$layout/programs.list"
  if [[ -f "$layout/HKLM.reg" ]]; then
    # A UTF-8 export with names or texts beyond ASCII goes to reg as the
    # registry editor writes it, UTF-16LE with its byte order mark.
    local reg_file=$layout/HKLM.reg
    if [[ -n "$(LC_ALL=C tr -d '\000-\177' < "$reg_file")" ]]; then
      reg_file=$out/HKLM-utf16.reg
      { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE < "$layout/HKLM.reg"; } > "$reg_file"
    fi
    wine reg import "$(windows_path "$reg_file")" > "$out/reg-import.log" 2>&1 ||
      { echo "  reg import failed:"; cat "$out/reg-import.log"; }
  fi
  local names=()
  if [[ -f "$layout/services.txt" ]]; then
    mkdir -p "$drive/ScenarioPrograms" && echo ScenarioPrograms >> "$WINEPREFIX/scenario-tops"
    cp "$windows_build/tests/scenarios/ScenarioChild.exe" "$windows_build/tests/scenarios/ScenarioService.exe" \
       "$drive/ScenarioPrograms/"
    # The service control manager lives as long as Wine's session: a
    # process that waits keeps it (wineserver -k ends it).
    wine 'C:\ScenarioPrograms\ScenarioChild.exe' --hold > /dev/null 2>&1 &
    local name state start behaviour
    while read -r name state start behaviour; do
      names+=("$name")
      wine sc create "$name" binPath= "C:\ScenarioPrograms\ScenarioService.exe ${behaviour#stop=}" \
        start= "$start" >> "$out/sc.log" 2>&1
      [[ $state == running ]] && wine sc start "$name" >> "$out/sc.log" 2>&1
    done < <(table_services "$layout/services.txt")
  fi
  # The suite's servers are Japanese: the ANSI code page is 932, as in the
  # sandbox. Wine takes it from the locale, which tools/install-deps.sh
  # makes (without it Wine would not name files in UTF-8).
  (cd "$drive" && run_copies "$out/stdout.raw" env LC_ALL=ja_JP.UTF-8 timeout 300 wine "$run" "${arguments[@]}") \
    > "$out/exit-code" 2> "$out/stderr.raw"
  stream "$out/stdout.raw" "$out/stdout"
  if ((${#names[@]})); then
    wine 'C:\ScenarioPrograms\ScenarioChild.exe' --report-services "${names[@]}" 2>/dev/null | tr -d '\r' |
      sort > "$out/services"
  fi
  wineserver -k > /dev/null 2>&1; wineserver -w
  stream "$out/stderr.raw" "$out/stderr"
  collect "$drive" "$out" utf8
  sort_unordered "$out"
}

# ---- The run ---------------------------------------------------------------------------
if ((use_wine)); then
  command -v wine > /dev/null || { echo "Wine is not installed (tools/install-deps.sh windows)"; exit 1; }
  prepare_wine || { echo "the Wine prefix cannot be made"; exit 1; }
fi
failed=()
for name in "${names[@]}"; do
  definition=$here/$name.scenario
  [[ -f "$definition" ]] || { echo "no scenario $name"; failed+=("$name"); continue; }
  run='' arguments=() copies=1
  unset -f layout expect differences unordered
  differences() { :; }
  unordered() { :; }
  # shellcheck source=/dev/null
  source "$definition"
  started=$(date +%s)
  echo "== $name: $(sed -n 's/^# //p' "$definition" | head -1)"
  rm -rf "${work:?}/$name"
  layout=$work/$name/layout
  host=$layout
  mkdir -p "$layout/drives/c" && touch "$layout/programs.list"
  layout
  placed_files > "$work/$name/placed"

  mkdir -p "$work/$name/sandbox"
  run_sandbox "$work/$name/sandbox"
  outcome=$work/$name/sandbox expect_failures=0
  expect
  ok=$((expect_failures == 0))
  ((ok)) || echo "  the sandbox's outcome is not as the scenario expects"
  if ((use_wine)); then
    mkdir -p "$work/$name/wine"
    run_wine "$work/$name/wine"
    outcome=$work/$name/wine expect_failures=0
    differences
    ((expect_failures == 0)) || ok=0
    if ! diff -r "$work/$name/sandbox" "$work/$name/wine" -x host -x reg-import.log -x HKLM-utf16.reg -x sc.log -x "*.bytes" > "$work/$name/differences"; then
      echo "  the outcomes differ (sandbox < > wine):"
      cat -v "$work/$name/differences" | sed 's/^/    /' | head -40
      ok=0
    fi
  fi
  verdict=FAILED
  ((ok)) && verdict=$( ((use_wine)) && echo "as expected, the same under Wine" || echo "as expected")
  echo "  $verdict ($(($(date +%s) - started)) s)"
  ((ok)) || failed+=("$name")
done
((use_wine)) && { wineserver -k > /dev/null 2>&1; wineserver -w; }
if ((${#failed[@]})); then
  echo "scenarios failed: ${failed[*]}"
  exit 1
fi
echo "scenarios passed: ${names[*]}"
