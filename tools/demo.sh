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

echo "== expirex on the demo host ($host)"
set +e
build/default/expirex
code=$?
set -e
echo "exit code: $code"
echo
echo "== event log (C:\\Suite\\log\\Expirex.log)"
cut -f1,4 "$host/drives/c/Suite/log/Expirex.log" | tr -d '\r'
