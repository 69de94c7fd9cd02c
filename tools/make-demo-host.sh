#!/usr/bin/env bash
# Lays out a demo sandbox host: the suite's registry, its installation
# directory with Expirex.ini, and the log directory.
set -euo pipefail
host=${1:?usage: make-demo-host.sh DIRECTORY}
rm -rf "$host"
mkdir -p "$host/drives/c/Suite/log" "$host/drives/c/Oak/var/common/pine_ticket/auth" \
         "$host/drives/c/Oak/var/common/pine_ticket/master"

cat > "$host/HKLM.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\KELDA\SuiteBase]
"INSTALLDIR"="C:\\Suite"

[HKEY_LOCAL_MACHINE\SOFTWARE\KELDA\SuiteBase\Common\Log]
"LogRoot"="C:\\Suite\\log"
"RotSize"=dword:00000064
"Generation"=dword:00000005

[HKEY_LOCAL_MACHINE\SOFTWARE\KELDA\OakCommon2]
"InstallDir"="C:\\Oak"

[HKEY_LOCAL_MACHINE\SOFTWARE\JavaSoft\Prefs\jp\co\kelda\oak\uconfiguration_v3\vtx\ldap]
"server_url"="ldap://directory.example"
REG

cat > "$host/drives/c/Suite/Expirex.ini" <<'INI'
[TICKET_CLEANUP]
Tomcat=0
WatchTime=10
KeepingLimit=4
Initialize=0
InitializeCnt=2500
AuthReference=1
INI

# ---- Expirex: the ticket store and the job schedules that reference it -----
# Ticket names say what each ticket is, so that tools/demo.sh can tell why a
# ticket was kept: old-, referenced-, young-, no-key-, unreadable-.
seal=${HOSTCARE_SEAL:-$(cd "$(dirname "$0")/.." && pwd)/build/default/hostcare-seal}
auth="$host/drives/c/Oak/var/common/pine_ticket/auth"
master="$host/drives/c/Oak/var/common/pine_ticket/master"
"$seal" auth "$auth" 1200 10 --name old- --key OLD-
"$seal" auth "$auth" 300 10 --name referenced- --key REF-
"$seal" auth "$auth" 800 1 --name young- --key NEW-
"$seal" auth "$auth" 40 10 --name no-key- --no-key
"$seal" auth "$auth" 5 10 --name unreadable- --corrupt
"$seal" master "$master" 1500 10 --name old-
"$seal" master "$master" 700 1 --name young-
# The referenced tickets, a hundred in each edition's schedules, under three
# key types (selectors "w", "a", "n").
mkdir -p "$host/drives/c/Suite/Master/LPQ" "$host/drives/c/Suite/Master/LPN" "$host/drives/c/Suite/Master/HMX2"
"$seal" schedule "$host/drives/c/Suite/Master/LPQ/Schedule.csv" REF- 1 100 --selector w
"$seal" schedule "$host/drives/c/Suite/Master/LPN/Schedule.csv" REF- 101 100 --selector a
"$seal" schedule "$host/drives/c/Suite/Master/HMX2/Schedule.csv" REF- 201 100 --selector n
