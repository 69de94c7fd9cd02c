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
