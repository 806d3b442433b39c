#!/usr/bin/env bash
# Builds a module store and a client folder that is behind it, for the demo
# and the end-to-end tests.
#
#   make-workstation.sh OUT STORE_TOOL CLIENT_EXE FIXTURES
#
# OUT/store/FIRMA.db   the module table REI_AKTMODULY: the client program,
#                      a new build of UCTO.BPL, a module new to the
#                      workstation (SKLAD.BPL), a packed dictionary (CS.DIC),
#                      a module the workstation opts out of (KEEP.BPL), the
#                      settings template and a library the pass ignores
# OUT/client/          older copies, a leftover .old, and TAVO.INI
set -euo pipefail
out=$1 store_tool=$2 client_exe=$3 fixtures=$4

rm -rf "$out"
mkdir -p "$out/store" "$out/client" "$out/src"
store=(create "$out/store" FIRMA)
"$store_tool" "${store[@]}" >/dev/null

add() { "$store_tool" add "$out/store" FIRMA "$@"; }
printf 'ahoj\nnazdar\nčeština\n' >"$out/src/CS.DIC"
printf '[SQL]\nServer=\n' >"$out/src/TAVO.INI"
head -c 4096 /dev/urandom >"$out/src/other.dll"

add --name TAVO.EXE --stamp 202612011030 --version 1.0.0.2 "$client_exe"
add --name UCTO.BPL "$fixtures/demo_new.dll"
add --name SKLAD.BPL "$fixtures/demo_new.dll"
add --name KEEP.BPL "$fixtures/demo_new.dll"
add --zip --name CS.DIC "$out/src/CS.DIC"
add --name TAVO.INI "$out/src/TAVO.INI"
add --name other.dll "$out/src/other.dll"

# The workstation: last year's builds, and a leftover of an interrupted pass.
cp "$fixtures/demo_old.dll" "$out/client/UCTO.BPL"
cp "$fixtures/demo_old.dll" "$out/client/UCTO.BPL.old"
cp "$fixtures/demo_old.dll" "$out/client/KEEP.BPL"
printf 'old client\n' >"$out/client/TAVO.EXE"
printf '[SQL]\nServer=demo\n[UPGRADE]\nkeep.bpl=0\nucto.bpl=1\n' >"$out/client/TAVO.INI"
