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
# The sweep changes the store: every timed run gets a fresh copy of it.
template="$host/store-template"
mv "$store" "$template"
copy="$host/copy-of-store"

now() { date +%s.%N; }
run_expirex() {
  rm -rf "$store" && cp -a "$template" "$store" && rm -f "$host/drives/c/Suite/log/Expirex.log" && sync
  local start; start=$(now)
  HOSTCARE_SANDBOX=$host /usr/bin/time -f '%M %U %S' -o "$host/expirex.time" build/default/expirex
  echo "$(now) - $start" | bc -l > "$host/expirex.seconds"
}
run_find() {
  rm -rf "$copy" && cp -a "$template" "$copy" && sync
  local start; start=$(now)
  /usr/bin/time -f '%M %U %S' -o "$host/find.time" find "$copy" -type f -delete
  echo "$(now) - $start" | bc -l > "$host/find.seconds"
}

# The file system's own work after a burst of writes slows whichever run
# comes first: two rounds in both orders, and their mean.
tickets=$((2 * n))
expirex_total=0; find_total=0
for round in 1 2; do
  if ((round == 1)); then run_expirex; run_find; else run_find; run_expirex; fi
  e=$(cat "$host/expirex.seconds"); f=$(cat "$host/find.seconds")
  printf 'round %d (%s first): expirex %.3f s, find %.3f s\n' "$round" \
    "$( ((round == 1)) && echo expirex || echo find)" "$e" "$f"
  expirex_total=$(echo "$expirex_total + $e" | bc -l); find_total=$(echo "$find_total + $f" | bc -l)
done
expirex_seconds=$(echo "$expirex_total / 2" | bc -l); find_seconds=$(echo "$find_total / 2" | bc -l)

read -r expirex_rss expirex_user expirex_sys < "$host/expirex.time"
read -r _ find_user find_sys < "$host/find.time"
left=$(($(find "$store/auth" -maxdepth 1 -type f | wc -l) + $(find "$store/master" -maxdepth 1 -type f | wc -l)))
echo
printf 'store: %d tickets (%d auth, %d master); expirex deleted %d, kept %d; find deleted %d\n' \
  "$tickets" "$n" "$n" $((tickets - left)) "$left" "$tickets"
printf '%-8s %9s %12s %12s %9s %9s %12s\n' "" "seconds" tickets/s deleted/s "user s" "system s" "peak memory"
printf '%-8s %9.3f %12.0f %12.0f %9.2f %9.2f %9d KiB\n' expirex "$expirex_seconds" \
  "$(echo "$tickets / $expirex_seconds" | bc -l)" "$(echo "($tickets - $left) / $expirex_seconds" | bc -l)" \
  "$expirex_user" "$expirex_sys" "$expirex_rss"
printf '%-8s %9.3f %12.0f %12.0f %9.2f %9.2f\n' find "$find_seconds" \
  "$(echo "$tickets / $find_seconds" | bc -l)" "$(echo "$tickets / $find_seconds" | bc -l)" "$find_user" "$find_sys"
printf 'ratio expirex : find in tickets per second %.2f, in deletions per second %.2f\n' \
  "$(echo "$find_seconds / $expirex_seconds" | bc -l)" \
  "$(echo "($tickets - $left) / $expirex_seconds / ($tickets / $find_seconds)" | bc -l)"
