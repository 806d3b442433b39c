#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on a fresh
# Debian 12 machine. Safe to run again: apt-get skips what is present.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config git python3 \
  clang libclang-rt-14-dev libfuzzer-14-dev clang-format \
  googletest libgtest-dev \
  zlib1g-dev libsqlite3-dev sqlite3 libssl-dev \
  unixodbc unixodbc-dev tdsodbc freetds-bin \
  mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix \
  binutils-mingw-w64-i686 libz-mingw-w64-dev \
  wine wine32:i386 libodbc2:i386 odbcinst:i386 tdsodbc:i386 \
  xvfb xauth x11-utils xdotool imagemagick \
  tmux procps locales fonts-liberation \
  python3-pefile >/dev/null

# The Windows tests run as on a Czech workstation (ANSI code page 1250, Czech
# file names): Wine takes that from the Unix locale, which must exist.
if ! locale -a 2>/dev/null | grep -qi '^cs_CZ\.utf-\?8$'; then
  sed -i 's/^# *\(cs_CZ.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^cs_CZ.UTF-8 UTF-8' /etc/locale.gen || echo 'cs_CZ.UTF-8 UTF-8' >> /etc/locale.gen
  $SUDO locale-gen >/dev/null
fi
