#!/usr/bin/env bash
# Every single failure and every crash point of a representative ticket sweep
# (Expirex, with and without /tomcat) and a representative maintenance night
# (Hostcare, every run step, the guards on, the status file due for rotation).
#
# A fault-free run of each counts the calls it makes per call name of the
# sandbox's failure table (HOSTCARE_SANDBOX_COUNTS). Then, for every call name
# and every nth up to its count, on a fresh copy of the host:
#   fail  the nth call fails with the error that matters for that call;
#   kill  the program is killed right before the nth call, and a fault-free
#         run of the same program follows.
# After each, the invariants are checked:
#   tickets     no referenced ticket and no ticket younger than the limit is gone;
#   records     every line of Hostcare.csv and of the event logs is a whole record;
#   generations no generation of the status file is lost;
#   resume      when JobPause ran, JobResume ran exactly once, or a record says why not;
#   exit        exit code 0 only with the fault-free outcome, or with a record
#               or entry the fault-free run does not leave;
#   crash       no signal, no sanitizer report, no handle left open, no hang;
#   recovered   (kill) the store, the services and the job schedules are what
#               a fault-free run leaves.
# Prints one row per run (program, call, nth, mode, outcome, broken invariant)
# and a total; exits 1 when an invariant broke.
#
# usage: tools/fault-sweep.sh [--asan] [--subset] [--program expirex|expirex-tomcat|hostcare]... [--call NAME]...
#   --asan     the AddressSanitizer / UndefinedBehaviorSanitizer build (build/asan)
#   --subset   per call name only its first, second and last nth (what tools/test.sh runs)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
preset=default subset=0 programs=() calls=()
while (($#)); do
  case "$1" in
    --asan) preset=asan ;;
    --subset) subset=1 ;;
    --program) programs+=("$2"); shift ;;
    --call) calls+=("$2"); shift ;;
    *) echo "usage: tools/fault-sweep.sh [--asan] [--subset] [--program P]... [--call NAME]..." >&2; exit 2 ;;
  esac
  shift
done
((${#programs[@]})) || programs=(expirex expirex-tomcat hostcare)
build=$root/build/$preset
for built in expirex hostcare hostcare-sc hostcare-seal; do
  [[ -x $build/$built ]] || { echo "fault-sweep: $build/$built is not built: cmake --build --preset $preset" >&2; exit 2; }
done
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work=${FAULT_SWEEP_DIR:-$(mktemp -d /tmp/fault-sweep.XXXXXX)}
mkdir -p "$work"
[[ -n ${FAULT_SWEEP_DIR:-} ]] || trap 'rm -rf "$work"' EXIT

# ---- the representative host --------------------------------------------------
# The demo host with a small ticket store: in both directories tickets past the
# limit and young ones; in auth also referenced (one from each of the three
# schedule files), keyless and unreadable tickets. Hostcare.csv is past its
# rotation size, so the night rotates it, and of the three older generations
# kept (Generation 4) the second is missing, as a rotation cut off leaves them.
base=$work/base
HOSTCARE_SEAL=$build/hostcare-seal HOSTCARE_EXPIREX=$build/expirex HOSTCARE_SC=$build/hostcare-sc \
  tools/make-demo-host.sh "$base" >/dev/null
seal=$build/hostcare-seal
store=$base/drives/c/Oak/var/common/pine_ticket
rm -rf "$store/auth" "$store/master" && mkdir -p "$store/auth" "$store/master"
"$seal" auth "$store/auth" 3 10 --name old- --key OLD- >/dev/null
"$seal" auth "$store/auth" 3 10 --name referenced- --key REF- >/dev/null
"$seal" auth "$store/auth" 2 1 --name young- --key NEW- >/dev/null
"$seal" auth "$store/auth" 1 10 --name no-key- --no-key >/dev/null
"$seal" auth "$store/auth" 1 10 --name unreadable- --corrupt >/dev/null
"$seal" master "$store/master" 2 10 --name old- >/dev/null
"$seal" master "$store/master" 1 1 --name young- >/dev/null
"$seal" schedule "$base/drives/c/Suite/Master/LPQ/Schedule.csv" REF- 1 1 --selector w >/dev/null
"$seal" schedule "$base/drives/c/Suite/Master/LPN/Schedule.csv" REF- 2 1 --selector a >/dev/null
"$seal" schedule "$base/drives/c/Suite/Master/HMX2/Schedule.csv" REF- 3 1 --selector n >/dev/null
sed -i 's/^Speed=120/Speed=instant/' "$base/host.ini"
sed -i 's/^"Generation"=dword:00000005/"Generation"=dword:00000004/' "$base/HKLM.reg"
log=$base/drives/c/Suite/log
record() { printf '"2026/12/01 02:%02d:00","%s","0x00000000","%s",\r\n' "$1" "$2" "$3"; }
for i in $(seq 1 1500); do record $((i % 60)) current "line $i of a night long ago"; done > "$log/Hostcare.csv"
for i in 1 2 3; do record $i older "generation 1 line $i"; done > "$log/Hostcare.csv.1"
for i in 1 2 3; do record $i oldest "generation 3 line $i"; done > "$log/Hostcare.csv.3"

# ---- running and checking ---------------------------------------------------------
# The error that matters for each call: a sharing violation for opening,
# deleting and moving, a full disk (after ten bytes) for writing, out of
# memory for allocations and conversions, a drive not ready for the drives,
# access denied for the rest.
error_for() {
  case "$1" in
    CreateFileA|DeleteFileA|MoveFileA|_unlink|fopen|GetPrivateProfileStringA) echo 32 ;;
    WriteFile) echo 112:10 ;;
    CoTaskMemAlloc|CoTaskMemRealloc|TaskMemory|MultiByteToWideChar|WideCharToMultiByte) echo 8 ;;
    GetLogicalDriveStringsA|GetDiskFreeSpaceExA) echo 21 ;;
    *) echo 5 ;;
  esac
}

command_of() {
  case "$1" in
    expirex) echo "$build/expirex" ;;
    expirex-tomcat) echo "$build/expirex /tomcat" ;;
    hostcare) echo "$build/hostcare" ;;
  esac
}

# run HOST PROGRAM NAME [FAILURE]: runs the program on the host, in a process
# group of its own; its exit status, standard error and counts go to
# HOST/NAME.{rc,err,counts}. A killed night leaves its children running, as
# Windows does: the run waits for them, so that the next run starts alone.
run() {
  local host=$1 program=$2 name=$3 failure=${4:-} waited=0
  runs=$((runs + 1))
  rm -f "$host/$name.counts"
  # shellcheck disable=SC2046
  (HOSTCARE_SANDBOX=$host HOSTCARE_SANDBOX_COUNTS=$host/$name.counts HOSTCARE_SANDBOX_FAIL=$failure \
    setsid timeout 120 $(command_of "$program") >"$host/$name.out" 2>"$host/$name.err" </dev/null &
   echo $! > "$host/$name.pid"; wait $!; echo $? > "$host/$name.rc") 2>/dev/null
  while pgrep -g "$(cat "$host/$name.pid")" >/dev/null && ((waited++ < 1200)); do sleep 0.05; done
}

# The outcome that counts: which tickets are left, the services' states and
# the job schedules.
outcome() {
  local host=$1
  (cd "$host/drives/c/Oak/var/common/pine_ticket" && find auth master -maxdepth 1 -type f | LC_ALL=C sort)
  grep -v '^[;#]' "$host/services.txt" | awk 'NF {print $1, $2}'
  cat "$host/drives/c/Suite/demo/schedules.txt"
}

# The records and entries of a host without their times, one a line.
records() {
  local dir=$1/drives/c/Suite/log
  cat "$dir"/Hostcare.csv* 2>/dev/null | sed 's/^"[^"]*",//'
  cat "$dir"/*.log 2>/dev/null | cut -f2-
}

broken=()
check_whole_records() {
  local dir=$1/drives/c/Suite/log file
  for file in "$dir"/Hostcare.csv*; do
    [[ -f $file ]] || continue
    [[ -s $file && $(tail -c1 "$file" | od -An -c | tr -d ' ') != '\n' ]] && { broken+=("records:$(basename "$file")"); continue; }
    LC_ALL=C awk '!/^"[^"]*","[^"]*","0x[0-9a-fA-F]*","[^"]*",\r$/ {bad = 1} END {exit bad}' "$file" ||
      broken+=("records:$(basename "$file")")
  done
  for file in "$dir"/*.log; do
    [[ -f $file ]] || continue
    [[ -s $file && $(tail -c1 "$file" | od -An -c | tr -d ' ') != '\n' ]] && { broken+=("records:$(basename "$file")"); continue; }
    LC_ALL=C awk -F'\t' 'NR == 1 {n = NF} NF != n || !/\r$/ {bad = 1} END {exit bad}' "$file" ||
      broken+=("records:$(basename "$file")")
  done
}

# Every generation that was there before the run is still there, whole, as
# the start of one of the status files (the current one may have grown).
check_generations() {
  local before=$1 after=$2 file kept candidate size
  for file in "$before"/drives/c/Suite/log/Hostcare.csv*; do
    [[ -f $file ]] || continue
    size=$(stat -c %s "$file") kept=0
    for candidate in "$after"/drives/c/Suite/log/Hostcare.csv*; do
      [[ -f $candidate ]] && cmp -s -n "$size" "$file" "$candidate" && (($(stat -c %s "$candidate") >= size)) &&
        { kept=1; break; }
    done
    ((kept)) || broken+=("generations:$(basename "$file")")
  done
}

check_tickets() {
  local host=$1 kind dir
  for dir in auth master; do
    for kind in referenced young; do
      [[ $(find "$base/drives/c/Oak/var/common/pine_ticket/$dir" -maxdepth 1 -name "$kind-*" | wc -l) == \
         $(find "$host/drives/c/Oak/var/common/pine_ticket/$dir" -maxdepth 1 -name "$kind-*" | wc -l) ]] ||
        broken+=("tickets:$dir/$kind")
    done
  done
}

# crash: the run ended by itself, cleanly, and closed its handles.
check_clean_end() {
  local host=$1 name=$2 rc
  rc=$(cat "$host/$name.rc")
  if ((rc == 124)); then broken+=("crash:hang"); return; fi
  # The programs end with codes up to 255 (-1); 129 to 192 is a signal.
  if ((rc > 128 && rc <= 192)); then broken+=("crash:signal $((rc - 128))"); fi
  grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$host/$name.err" && broken+=("crash:sanitizer")
  if [[ ! -f $host/$name.counts ]]; then broken+=("crash:no counts"); return; fi
  grep -qx 'handles 0' "$host/$name.counts" || broken+=("crash:$(grep '^handles' "$host/$name.counts")")
}

# The night's child programs since line FROM of night.txt: when JobPause ran,
# JobResume ran exactly once, or a record the fault-free night does not leave
# says what went wrong.
check_resume() {
  local host=$1 from=$2 night=$1/drives/c/Suite/demo/night.txt pauses resumes
  [[ -f $night ]] || return
  pauses=$(tail -n +"$from" "$night" | grep -c '^JobPause')
  resumes=$(tail -n +"$from" "$night" | grep -c '^JobResume')
  ((pauses == 0 || resumes == 1)) && return
  ((resumes == 0)) && new_records "$host" && return
  broken+=("resume:$pauses paused, $resumes resumed")
}

# Whether the host holds a record or entry that the fault-free run did not leave.
new_records() {
  [[ -n $(LC_ALL=C comm -23 <(records "$1" | LC_ALL=C sort -u) "$work/$program.records") ]]
}

check_exit() {
  local host=$1 name=$2
  [[ $(cat "$host/$name.rc") == 0 ]] || return
  cmp -s <(outcome "$host") "$work/$program.outcome" && return
  new_records "$host" || broken+=("exit:0 without the outcome or a record")
}

# After a kill and a fault-free run: the outcome of one fault-free run; or,
# where the second run found what the killed one left and said so (a service
# found stopped, the web tier found down), no ticket fewer than it and a
# record that the fault-free run does not leave.
check_recovered() {
  local host=$1
  cmp -s <(outcome "$host") "$work/$program.outcome" && return
  if [[ -z $(LC_ALL=C comm -13 <(outcome "$host" | grep -E '^(auth|master)/' | LC_ALL=C sort) \
             <(grep -E '^(auth|master)/' "$work/$program.outcome" | LC_ALL=C sort)) ]] && new_records "$host"; then
    return
  fi
  broken+=("recovered:$(diff <(outcome "$host") "$work/$program.outcome" | grep -m1 '^[<>]')")
}

runs=0 rows=0 failed=0
row() {  # program call nth mode outcome
  local text="${broken[*]:-}"
  rows=$((rows + 1))
  [[ -n $text ]] && failed=$((failed + 1))
  printf '%-15s %-26s %5s  %-4s  %-14s %s\n' "$1" "$2" "$3" "$4" "$5" "${text:-ok}"
}

printf '%-15s %-26s %5s  %-4s  %-14s %s\n' program call nth mode outcome "broken invariant"
started=$(date +%s)
for program in "${programs[@]}"; do
  # The fault-free run: its counts, outcome and records are the reference.
  host=$work/$program.free
  rm -rf "$host" && cp -a "$base" "$host"
  run "$host" "$program" run
  broken=()
  check_clean_end "$host" run
  check_tickets "$host"; check_whole_records "$host"; check_generations "$base" "$host"
  outcome "$host" > "$work/$program.outcome"
  records "$host" | LC_ALL=C sort -u > "$work/$program.records"
  row "$program" "(none)" 0 free "exit $(cat "$host/run.rc")"
  [[ -f $host/run.counts ]] || continue
  cp "$host/run.counts" "$work/$program.counts"
  while read -r call count; do
    [[ $call == handles || $call == TaskMemory ]] && continue
    if ((${#calls[@]})); then
      wanted=0; for c in "${calls[@]}"; do [[ $c == "$call" ]] && wanted=1; done
      ((wanted)) || continue
    fi
    if ((subset)); then nths=$(printf '%s\n' 1 2 "$count" | awk -v n="$count" '$1 <= n' | sort -nu)
    else nths=$(seq 1 "$count"); fi
    for nth in $nths; do
      # One failure.
      host=$work/run && rm -rf "$host" && cp -a "$base" "$host"
      run "$host" "$program" run "$call:$nth:$(error_for "$call")"
      broken=()
      check_clean_end "$host" run
      check_tickets "$host"; check_whole_records "$host"; check_generations "$base" "$host"
      check_resume "$host" 1; check_exit "$host" run
      row "$program" "$call" "$nth" fail "exit $(cat "$host/run.rc")"
      # A kill right before the call, then a fault-free run.
      host=$work/run && rm -rf "$host" && cp -a "$base" "$host"
      run "$host" "$program" killed "$call:$nth:kill"
      before=$work/killed && rm -rf "$before" && cp -a "$host" "$before"
      from=$(($(cat "$host/drives/c/Suite/demo/night.txt" 2>/dev/null | wc -l) + 1))
      run "$host" "$program" run
      broken=()
      killed=$(cat "$host/killed.rc")
      [[ $killed == 137 ]] || broken+=("kill:exit $killed")
      check_clean_end "$host" run
      check_tickets "$host"; check_whole_records "$host"
      check_generations "$base" "$before"; check_generations "$before" "$host"
      check_resume "$host" "$from"
      check_recovered "$host"
      row "$program" "$call" "$nth" kill "then exit $(cat "$host/run.rc")"
    done
  done < "$work/$program.counts"
done
echo "total: $rows checks of $runs runs ($((rows - failed)) ok, $failed broke an invariant) in $(($(date +%s) - started)) s"
((failed == 0))
