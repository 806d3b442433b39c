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
# One wineserver and one Xvfb serve the whole run; both end with it, as
# does the server of the 144-DPI prefix.
export DORVEX_WINEPREFIX="${DORVEX_WINEPREFIX:-${HOME:-/tmp}/.dorvex-wine}"
xvfb_pid=
end_wine() {
  for prefix in "$DORVEX_WINEPREFIX" "$DORVEX_WINEPREFIX-144dpi"; do
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  done
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap end_wine EXIT
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  display=97
  while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$display"
  for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
fi
ctest --preset windows || status=1

echo "== fuzzers"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
bash scripts/fuzz.sh build/fuzz 20 || status=1

exit $status
