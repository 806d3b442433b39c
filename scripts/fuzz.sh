#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a few seconds each, starting
# from its seed corpus. Usage: scripts/fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
seconds=${2:-20}
status=0
for target in "$build"/tests/fuzz/*_fuzzer; do
  [ -x "$target" ] || continue
  name=$(basename "$target" _fuzzer)
  corpus=$(mktemp -d)
  seeds=()
  for d in tests/fuzz/${name%%_*}_corpus; do [ -d "$d" ] && seeds+=("$d"); done
  dict=()
  [ -f "tests/fuzz/${name%%_*}.dict" ] && dict=(-dict="tests/fuzz/${name%%_*}.dict")
  echo "-- $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -max_len=8192 "${dict[@]}" "$corpus" "${seeds[@]}" \
      >"$corpus.log" 2>&1; then
    tail -40 "$corpus.log"
    status=1
  else
    grep -E "^#[0-9]+.*DONE|Done [0-9]+ runs" "$corpus.log" | tail -1 || true
  fi
  rm -rf "$corpus" "$corpus.log"
done
exit $status
