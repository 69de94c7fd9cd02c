#!/usr/bin/env bash
# Builds and runs every test: the sandbox build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
for preset in default asan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)"
  echo "== $preset tests"
  ASAN_OPTIONS=detect_leaks=1 ctest --preset "$preset" -j"$(nproc)"
done
# Every call name of a ticket sweep and a maintenance night failed, and
# killed before, at its first, second and last call (tools/fault-sweep.sh).
echo "== fault sweep (subset, asan build)"
tools/fault-sweep.sh --asan --subset
