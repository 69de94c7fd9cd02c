#!/usr/bin/env bash
# How fast Expirex sweeps a large ticket store, against `find -delete` on an
# identical copy of the store.
#   tools/benchmark.sh [N]     N auth and N master tickets (default 50000)
# Half of each directory is past the keeping limit; a tenth of the old auth
# tickets are referenced by job schedules. Not a test: it prints figures.
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-${N:-50000}}
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null
seal=build/default/hostcare-seal

host=${BENCH_HOST:-$PWD/build/benchmark-host}
rm -rf "$host"
store="$host/drives/c/Oak/var/common/pine_ticket"
mkdir -p "$host/drives/c/Suite/log" "$store/auth" "$store/master" \
         "$host/drives/c/Suite/Master/LPQ" "$host/drives/c/Suite/Master/LPN" "$host/drives/c/Suite/Master/HMX2"
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
  '[HKEY_LOCAL_MACHINE\SOFTWARE\KELDA\SuiteBase]' '"INSTALLDIR"="C:\\Suite"' '' \
  '[HKEY_LOCAL_MACHINE\SOFTWARE\KELDA\SuiteBase\Common\Log]' '"LogRoot"="C:\\Suite\\log"' '' \
  '[HKEY_LOCAL_MACHINE\SOFTWARE\KELDA\OakCommon2]' '"InstallDir"="C:\\Oak"' > "$host/HKLM.reg"
printf '%s\r\n' '[TICKET_CLEANUP]' 'KeepingLimit=4' 'AuthReference=0' > "$host/drives/c/Suite/Expirex.ini"

old=$((n / 2)); young=$((n - old)); referenced=$((old / 10)); unreferenced=$((old - referenced))
echo "== laying out $n auth and $n master tickets in $store"
"$seal" auth "$store/auth" "$unreferenced" 10 --name old- --key OLD-
"$seal" auth "$store/auth" "$referenced" 10 --name referenced- --key REF-
"$seal" auth "$store/auth" "$young" 1 --name young- --key NEW-
"$seal" master "$store/master" "$old" 10 --name old-
"$seal" master "$store/master" "$young" 1 --name young-
third=$((referenced / 3))
"$seal" schedule "$host/drives/c/Suite/Master/LPQ/Schedule.csv" REF- 1 "$third" --selector w
"$seal" schedule "$host/drives/c/Suite/Master/LPN/Schedule.csv" REF- $((third + 1)) "$third" --selector a
"$seal" schedule "$host/drives/c/Suite/Master/HMX2/Schedule.csv" REF- $((2 * third + 1)) \
  $((referenced - 2 * third)) --selector n
copy="$host/copy-of-store"
cp -a "$store" "$copy"
sync

now() { date +%s.%N; }
echo "== expirex"
start=$(now)
HOSTCARE_SANDBOX=$host /usr/bin/time -f '%M' -o "$host/expirex.rss" build/default/expirex
expirex_seconds=$(echo "$(now) - $start" | bc -l)
echo "== find -type f -delete"
start=$(now)
find "$copy" -type f -delete
find_seconds=$(echo "$(now) - $start" | bc -l)

left_auth=$(find "$store/auth" -maxdepth 1 -type f | wc -l)
left_master=$(find "$store/master" -maxdepth 1 -type f | wc -l)
tickets=$((2 * n))
echo
printf 'tickets: %d (auth %d, master %d); expirex kept %d auth and %d master tickets\n' \
  "$tickets" "$n" "$n" "$left_auth" "$left_master"
printf 'expirex: %8.3f s  %10.0f tickets/s  peak memory %d KiB\n' \
  "$expirex_seconds" "$(echo "$tickets / $expirex_seconds" | bc -l)" "$(cat "$host/expirex.rss")"
printf 'find:    %8.3f s  %10.0f tickets/s\n' "$find_seconds" "$(echo "$tickets / $find_seconds" | bc -l)"
printf 'ratio:   expirex takes %.1f times as long as find\n' "$(echo "$expirex_seconds / $find_seconds" | bc -l)"
grep -c 'not able' "$host/drives/c/Suite/log/Expirex.log" | xargs printf 'event log: %s entries of message 10\n'
