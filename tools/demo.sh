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
journal="$host/drives/c/Suite/DocumentServer.journal"
[[ -f $journal ]] && echo "after:  cabinets $(cut -f2,3 "$journal" | sed 's/\tStopAllCabinets/ off line/; s/\tStartAllCabinets/ on line/' |
  paste -sd, | sed 's/,/, /g')"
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
csv() { iconv -f CP932 -t UTF-8 "$log/Hostcare.csv" | tr -d '\r'; }
journal="$host/drives/c/Suite/DocumentServer.journal"
# ---- Hostcare's guards: the drives, the connected users, the cabinets ------
echo "== the drives (host.ini) and what the disk check found ($(sed -n 's/^\(COUNT\|DISK\|VOLUME\)=/\1=/p' \
  "$host/drives/c/Suite/Hostcare.ini" | tr -d '\r' | paste -sd' '))"
awk -F= '/^\[Drive /{d=substr($0,8,1); type[d]="fixed"; order[++n]=d; next} /^\[/{d=""; next}
  d!="" && $1=="Type"{type[d]=$2} d!="" && $1=="Total"{total[d]=$2} d!="" && $1=="Free"{free[d]=$2}
  END{for(i=1;i<=n;i++){d=order[i]; figures=total[d]=="" ? "no figures" : sprintf("%5s total, %5s free", total[d], free[d]);
      printf "  %s:\\  %-7s %s\n", d, type[d], figures}}' <(tr -d '\r' < "$host/host.ini")
csv | grep -E '空き容量' | cut -d'"' -f4,8 | sed 's/^情報"//; s/"$//; s/^/  /'
echo
echo "== connected users and the cabinets (status records and C:\\Suite\\DocumentServer.journal)"
awk -F= '/^\[/{e=substr($0,2,length($0)-2)} $1=="Users"{printf "  users connected at each query: %s %s\n", e, $2}' \
  <(tr -d '\r' < "$host/drives/c/Suite/DocumentServer.ini")
{
  [[ -f $journal ]] && tr -d '\r' < "$journal" | sed 's/\t/  /g'
  csv | grep -E '接続ﾕｰｻﾞｰ' | cut -d'"' -f2,4,8 | sed 's/"/  /g'
} | sort -s -k1,2 | sed 's/^/  /'
echo
echo "== status records (C:\\Suite\\log\\Hostcare.csv, Shift-JIS shown as UTF-8)"
csv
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

# ---- The morning after: last night at a glance ------------------------------
echo
echo "== the morning after: hostcare /last (from C:\\Suite\\log\\HostcareNight.ini and ExpirexRun.ini)"
set +e
build/default/hostcare /last
last=$?
set -e
echo "hostcare /last exit code: $last (0 completed cleanly, 1 failed, 2 completed with a warning, 3 no report)"
