#!/usr/bin/env bash
# The main job on a demo host: builds the programs, lays out a sandboxed
# Windows host and runs Expirex on it, then shows what it wrote.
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

echo "== expirex on the demo host ($host)"
set +e
build/default/expirex
code=$?
set -e
echo "exit code: $code"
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
