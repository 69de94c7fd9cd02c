#!/usr/bin/env bash
# Cross-builds the 32-bit Windows programs (Expirex.exe, Hostcare.exe) and the
# stand-in DLLs with MinGW-w64 i686, and checks that the programs bind the
# suite's libraries as DLL imports (tools/windows/check-imports.sh); then
# makes the release package (tools/windows/package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows -j"${JOBS:-$(nproc)}"
bash tools/windows/check-imports.sh build/windows
ls -l build/windows/*.exe build/windows/*.dll
bash tools/windows/package.sh build/windows
