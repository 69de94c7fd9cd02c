#!/usr/bin/env bash
# Cross-builds Expirex.exe and Hostcare.exe for Windows with MinGW-w64.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)"
ls -l build/windows/*.exe
