#!/usr/bin/env bash
# Runs the HostDpi tests in a Wine prefix of their own whose screen is set
# to 144 DPI (HKCU\Control Panel\Desktop LogPixels), made on first use.
# Usage: dpi_144_test.sh <wine-run.sh> <dorvex_win_tests.exe>
set -eu
runner=$1
tests=$2
base="${DORVEX_WINEPREFIX:-${HOME:-/tmp}/.dorvex-wine}"
prefix="${base}-144dpi"
export DORVEX_WINEPREFIX="$prefix"
export WINEPREFIX="$prefix"

stop_server() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_server EXIT

# wine-run.sh creates the prefix when it is missing.
bash "$runner" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f \
  >/dev/null 2>&1
# A new server reads the setting for every later program.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true

DORVEX_EXPECT_DPI=144 bash "$runner" "$tests" --gtest_filter='HostDpi.*'
