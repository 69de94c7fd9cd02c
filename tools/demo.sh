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

echo "== a maintenance night on the demo host ($host)"
# ---- Hostcare: the services and schedules before the night ------------------
demo="$host/drives/c/Suite/demo"
states() { awk '{print $2}' "$demo/services.txt" | sort | uniq -c | awk '{printf "%s%d %s", (NR > 1 ? ", " : ""), $1, $2}'; }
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
log="$host/drives/c/Suite/log"
echo "== status records (C:\\Suite\\log\\Hostcare.csv, Shift-JIS shown as UTF-8)"
iconv -f CP932 -t UTF-8 "$log/Hostcare.csv" | tr -d '\r'
echo
echo "== event log (C:\\Suite\\log\\Hostcare.log)"
cut -f1,3,5,7 "$log/Hostcare.log" | iconv -f CP932 -t UTF-8 | tr -d '\r'
echo
echo "== event log (C:\\Suite\\log\\Expirex.log)"
cut -f1,4 "$host/drives/c/Suite/log/Expirex.log" | tr -d '\r'
