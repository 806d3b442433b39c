#!/usr/bin/env bash
# Every test: installs what it needs, builds natively (ASan + UBSan) and for
# Windows, runs the native tests, the Windows tests under Wine, and the
# fuzzers briefly. Usage: scripts/test.sh [--no-setup]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--no-setup" ]; then
  bash scripts/setup.sh
fi

jobs=$(nproc)
status=0

echo "== formatting"
bash scripts/check-format.sh || status=1

echo "== native build"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
echo "== native tests"
ctest --preset linux -j "$jobs" || status=1

echo "== Windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
echo "== Windows tests under Wine"
# One wineserver and one Xvfb serve the whole run.
export DORVEX_WINEPREFIX="${DORVEX_WINEPREFIX:-${HOME:-/tmp}/.dorvex-wine}"
ctest --preset windows || status=1

echo "== fuzzers"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
bash scripts/fuzz.sh build/fuzz 20 || status=1

WINEPREFIX="$DORVEX_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
exit $status
