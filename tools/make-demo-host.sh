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
Tomcat=1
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

# ---- Hostcare: one maintenance night ----------------------------------------
# The host's services are the sandbox's table services.txt (see
# docs/sandbox.md). The night's child programs are shell scripts standing in
# for the suite's own: JobPause.exe and JobResume.exe hold and release the job
# schedules, and bin\SuiteCtl.exe stops and starts the suite's services with
# the sc command (C:\Windows\System32\sc.exe, the built hostcare-sc); the
# web tier is left to Expirex (Tomcat=1), which stops it around the sweep and
# waits for the ticket manager afterwards. Each tells what it did in
# C:\Suite\demo\night.txt. Expirex.exe is the built expirex. The clock runs
# 120 times as fast, so the three minutes after the stop command take 1.5 s
# and the ten minutes between two connected-user queries 5 s.
suite="$host/drives/c/Suite"
build=$(cd "$(dirname "$0")/.." && pwd)/build/default
mkdir -p "$suite/bin" "$suite/demo" "$host/drives/c/Windows/System32"
ln -s "${HOSTCARE_EXPIREX:-$build/expirex}" "$suite/Expirex.exe"
ln -s "${HOSTCARE_SC:-$build/hostcare-sc}" "$host/drives/c/Windows/System32/sc.exe"
# The drives: C: (the installation drive) and the data drive D: described
# with their figures, a CD-ROM and a network drive, which are never measured.
printf '%s\r\n' '[Host]' 'ComputerName=SUITESV01' '[Clock]' 'Speed=120' \
  '[Drive C]' 'Type=fixed' 'Total=200G' 'Free=84G' \
  '[Drive D]' 'Type=fixed' 'Total=500G' 'Free=80G' \
  '[Drive E]' 'Type=cdrom' \
  '[Drive Z]' 'Type=remote' 'Total=4T' 'Free=40G' > "$host/host.ini"
# The VTX and CS editions are installed; the ticket manager answers the
# third version request. The document servers take the administrator of
# userinfo.ini, and two users are working on VTX who leave after the first
# ten-minute wait.
printf '%s\r\n' '[Server]' 'ProductFlags=0x0500' \
  '[ServerInfo 0x2000]' 'Address1=1,http://suitesv01:8080/katm' \
  '[ServerInfo 0x0100]' '[ServerInfo 0x0400]' \
  '[TicketManager]' 'AnswerFrom=3' > "$suite/KSvrInfo.ini"
printf '%s\r\n' '[Administrator]' 'Name=suiteadmin' 'Password=Night0wl!' 'Domain=KELDA' \
  '[VTX]' 'Users=2,0' '[CS]' 'Users=0' > "$suite/DocumentServer.ini"
printf '%s\r\n' '[SERVER]' "3=$("$seal" credential suiteadmin)" "2=$("$seal" credential 'Night0wl!')" \
  "1=$("$seal" credential KELDA)" > "$suite/userinfo.ini"
printf '%s\r\n' '[EXECUTE]' 'CHECK=1' 'RETRY=3' 'SLEEP=3' \
  '[BATCH]' 'STOPSERVICE=C:\Suite\bin\SuiteCtl.exe stop' 'STARTSERVICE=C:\Suite\bin\SuiteCtl.exe start' \
  '[DRIVE]' 'SEARCH=1' 'COUNT=1' 'DISK=D' 'VOLUME=15' > "$suite/Hostcare.ini"
cat > "$host/services.txt" <<'TABLE'
; The services of SUITESV01 (see docs/sandbox.md, "Services").
; name             state            start     behaviour
SvcAlder           running          auto      stop=2 start=4
SvcBirch           running          auto      stop=2 start=4
SvcCedar           running          auto
SvcDogwood         running          auto
SvcElm             running          auto
SvcFir             running          auto
BZoltVTX           running          auto      stop=10 start=20   ; the VTX document server
BZoltCS            running          auto      stop=10 start=20   ; the CS document server
OakTomcatService   running          auto      stop=5 start=15    ; the web tier
OakWebService2     running          auto      stop=3 start=5
PINEServer         running          auto
HostAgentService   running          auto
TABLE
echo released > "$suite/demo/schedules.txt"

cat > "$suite/JobPause.exe" <<'SH'
#!/bin/sh
# Stand-in for the suite's JobPause: holds the job schedules.
demo="$HOSTCARE_SANDBOX/drives/c/Suite/demo"
echo held > "$demo/schedules.txt"
printf '%-20s %s\n' JobPause.exe "the job schedules are held" >> "$demo/night.txt"
SH
cat > "$suite/JobResume.exe" <<'SH'
#!/bin/sh
# Stand-in for the suite's JobResume: releases the job schedules.
demo="$HOSTCARE_SANDBOX/drives/c/Suite/demo"
echo released > "$demo/schedules.txt"
printf '%-20s %s\n' JobResume.exe "the job schedules run again" >> "$demo/night.txt"
SH
cat > "$suite/bin/SuiteCtl.exe" <<'SH'
#!/bin/sh
# Stand-in for the suite's service control command: stops the suite's
# services (document servers first) or starts them (in the opposite order)
# with the sc command. The web tier is not its business.
demo="$HOSTCARE_SANDBOX/drives/c/Suite/demo"
sc="$HOSTCARE_SANDBOX/drives/c/Windows/System32/sc.exe"
case "$1" in
  stop) services="BZoltVTX BZoltCS PINEServer SvcFir SvcElm SvcDogwood SvcCedar SvcBirch SvcAlder" ;;
  start) services="SvcAlder SvcBirch SvcCedar SvcDogwood SvcElm SvcFir PINEServer BZoltCS BZoltVTX" ;;
  *) echo "usage: SuiteCtl.exe stop|start" >&2; exit 2 ;;
esac
done=0 failed=0
for service in $services; do
  if "$sc" "$1" "$service" > /dev/null; then done=$((done + 1)); else failed=$((failed + 1)); fi
done
printf '%-20s %s\n' "SuiteCtl.exe $1" "sc $1: $done services, $failed failed" >> "$demo/night.txt"
[ "$failed" -eq 0 ]
SH
chmod +x "$suite/JobPause.exe" "$suite/JobResume.exe" "$suite/bin/SuiteCtl.exe"
