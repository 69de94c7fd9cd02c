#!/usr/bin/env bash
# The main job on a demo host: builds the programs, lays out a sandboxed
# Windows host and runs one maintenance night on it (Hostcare, with Expirex
# as its child), then shows what happened and what the programs wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null

host=${DEMO_HOST:-$PWD/build/demo-host}
tools/make-demo-host.sh "$host"
export HOSTCARE_SANDBOX=$host

# ---- Expirex: the ticket store before the run --------------------------------
store="$host/drives/c/Oak/var/common/pine_ticket"
kinds=(old referenced young no-key unreadable)
count() { find "$store/$1" -maxdepth 1 -name "$2-*" | wc -l; }
declare -A before
for dir in auth master; do for kind in "${kinds[@]}"; do before[$dir/$kind]=$(count "$dir" "$kind"); done; done

echo "== a maintenance night on the demo host ($host)"
# ---- Hostcare: the services and schedules before the night ------------------
demo="$host/drives/c/Suite/demo"
states() { grep -v '^[;#]' "$host/services.txt" | awk 'NF {print $2}' | sort | uniq -c |
           awk '{printf "%s%d %s", (NR > 1 ? ", " : ""), $1, $2}'; }
echo "before: services $(states); job schedules $(cat "$demo/schedules.txt")"
started=$(date +%s%N)
set +e
build/default/hostcare
code=$?
set -e
took=$((($(date +%s%N) - started) / 1000000))
echo "after:  services $(states); job schedules $(cat "$demo/schedules.txt")"
echo "hostcare exit code: $code, after $((took / 1000)).$(printf %03d $((took % 1000))) s (the sandbox clock runs 120 times as fast)"
echo
echo "== the child programs of the night, in order"
cat "$demo/night.txt"
echo
echo "== the services during the night (services.log: sandbox time, program, change)"
awk -F'\t' '{printf "%s  %-12s %-18s %s\n", $1, $2, $3, $4}' "$host/services.log"
echo
echo "== the service table afterwards (services.txt)"
cat "$host/services.txt"
echo
echo "== a moment later, the VTX document server has started (sc query BZoltVTX)"
sleep 0.3
build/default/hostcare-sc query BZoltVTX
echo
log="$host/drives/c/Suite/log"
echo "== status records (C:\\Suite\\log\\Hostcare.csv, Shift-JIS shown as UTF-8)"
iconv -f CP932 -t UTF-8 "$log/Hostcare.csv" | tr -d '\r'
echo
echo "== event log (C:\\Suite\\log\\Hostcare.log)"
cut -f1,3,5,7 "$log/Hostcare.log" | iconv -f CP932 -t UTF-8 | tr -d '\r'
echo
echo "== event log (C:\\Suite\\log\\Expirex.log)"
cut -f1,4 "$host/drives/c/Suite/log/Expirex.log" | tr -d '\r'

# ---- Expirex: what happened to the ticket store ------------------------------
limit=$(sed -n 's/^KeepingLimit=//p' "$host/drives/c/Suite/Expirex.ini" | tr -d '\r')
echo
echo "== the ticket store (KeepingLimit=$limit days)"
printf '%-7s %-12s %7s %7s %8s  %s\n' "" "tickets" before after deleted "why kept"
declare -A why=([old]="" [referenced]="a job schedule references its key" [young]="younger than the keeping limit"
     [no-key]="no \"key\" property" [unreadable]="cannot be decrypted: message 10")
for dir in auth master; do
  for kind in "${kinds[@]}"; do
    b=${before[$dir/$kind]}
    ((b > 0)) || continue
    a=$(count "$dir" "$kind")
    reason=""
    ((a > 0)) && reason=${why[$kind]}
    printf '%-7s %-12s %7d %7d %8d  %s\n' "$dir" "${kind/old/past limit}" "$b" "$a" $((b - a)) "$reason"
  done
done
