#!/usr/bin/env bash
# The Linux updater on a publisher's qxupdate.exe, as a Linux player runs it, without Wine: an updater
# made by `qxpack updater` from TEMPLATE and 3 MiB of data installs that data into a prefix; a copy
# with one bit of its SCR2 flipped gets the report and leaves the game's file alone; Wine's own
# NOTEPAD, a folder and a missing path are refused in a box captioned 中止, before the window, with
# nothing written. (The boxes' texts are checked in the window tests, where they can be read.)
# Usage: linux_updater_e2e.sh QXPACK TEMPLATE LINUX_QXUPDATE NOTEPAD SAMPLE_DATA
set -euo pipefail
qxpack=$1 template=$2 qxupdate=$3 notepad=$4 sample=$5
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/xsession.sh"

work=$(mktemp -d)
trap 'set +e; kill $(jobs -p) 2>/dev/null; qx_stop_xvfb; rm -rf "$work"' EXIT
while [ ! -s "$work/data" ] || [ "$(stat -c %s "$work/data")" -lt 3145728 ]; do cat "$sample" >>"$work/data"; done
truncate -s 3145728 "$work/data"
qx_sample_game "$work" "$sample"
"$qxpack" updater --fast --template "$template" "$work/data" "$work/qxupdate.exe" >/dev/null

# The copy whose payload is damaged: one bit of its first literal byte (after the 16-byte header and
# the flag byte), found as the packed data that the updater carries.
"$qxpack" pack --fast "$work/data" "$work/packed"
python3 - "$work/qxupdate.exe" "$work/packed" "$work/damaged.exe" <<'PY'
import sys
program, packed = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
at = program.find(packed)
assert at > 0 and program.count(packed) == 1, "the updater does not carry the packed data once"
damaged = bytearray(program)
damaged[at + 17] ^= 0x01
open(sys.argv[3], 'wb').write(damaged)
PY

expect_untouched() {
  cmp -s "$target" "$work/old" || { echo "$1: the data file changed"; exit 1; }
  [ "$(ls -A "$(dirname "$target")")" = qx_scr2.mbl ] || { echo "$1: files left beside the data file"; exit 1; }
}

qx_start_xvfb
for refused in "$notepad" "$work" "$work/missing.exe"; do
  "$qxupdate" "$refused" 2>/dev/null &
  pid=$!
  box=$(qx_wait_window "$pid" "中止")
  qx_press_return "$box"
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { echo "$refused: the updater ended with $status, not 0"; exit 1; }
  expect_untouched "$refused"
done

# The damaged copy: the window, then the report once the start button is pressed.
"$qxupdate" -- "$work/damaged.exe" 2>/dev/null &
qx_report_after_start $!
expect_untouched "a damaged payload"

# The made updater: its SHA-256 on stderr, then the data installed byte for byte.
"$qxupdate" "$work/qxupdate.exe" 2>"$work/stderr" &
status=0
qx_done_after_start $! || status=$?
[ "$status" -eq 0 ] || { echo "the updater ended with $status, not 0"; exit 1; }
cmp "$target" "$work/data" || { echo "the data file is not the made updater's data"; exit 1; }
grep -qx "$work/qxupdate.exe: SHA-256 $(sha256sum "$work/qxupdate.exe" | cut -d' ' -f1)" "$work/stderr" ||
  { echo "no line on stderr with the updater's SHA-256:"; cat "$work/stderr"; exit 1; }
