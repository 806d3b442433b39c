#!/usr/bin/env bash
# Runs a Windows program under 32-bit Wine: the emulator CTest uses for the
# Windows build. It keeps one prefix and one wineserver for the whole test
# run and starts Xvfb when there is no usable display.
set -eu

export WINEPREFIX="${WINEPREFIX:-${DORVEX_WINEPREFIX:-${HOME:-/tmp}/.dorvex-wine}}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# winemenubuilder turns the shell links a program saves into desktop
# entries of the machine running Wine: tests that make links must not
# touch the host's menus and desktop.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  export DISPLAY=:97
  if ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
    # A lock left by an X server that is gone would stop a new one.
    lock=/tmp/.X${DISPLAY#:}-lock
    if [ -f "$lock" ] && ! kill -0 "$(tr -d ' ' <"$lock")" 2>/dev/null; then
      rm -f "$lock" "/tmp/.X11-unix/X${DISPLAY#:}"
    fi
    (Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &)
    for _ in $(seq 50); do
      xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break
      sleep 0.1
    done
  fi
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
  # No window manager runs under Xvfb: let Wine draw captions and frames
  # itself, so screenshots show windows as a user sees them.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
fi
# A persistent wineserver: later starts skip its start-up. Wine's own
# services start with the first program and live as long as the server;
# start them here, detached from our output, or they would hold the test
# runner's pipes open after the test has ended.
if ! pgrep -u "$(id -u)" -x 'wineserver(32)?' >/dev/null 2>&1; then
  # The server outlives this script: it must not inherit our descriptors (a
  # lock held by the caller, say, would be held for ever).
  (
    for fd in $(ls /proc/$BASHPID/fd 2>/dev/null); do
      [ "$fd" -gt 2 ] 2>/dev/null && eval "exec $fd>&-" 2>/dev/null
    done
    wineserver -p >/dev/null 2>&1 || true
    wine wineboot </dev/null >/dev/null 2>&1 || true
  )
fi

# A Czech workstation: the ANSI code page is 1250, as the event log expects.
exec env LC_ALL="${DORVEX_WINE_LOCALE:-cs_CZ.UTF-8}" wine "$@"
