#!/usr/bin/env bash
# The real updater window on a private X server: start it on a sample game, see a second copy
# refused, press the start button, answer the completion dialog, and check the file and exit codes.
# Then the same with a copy whose carried payload is damaged: the report, and the old file kept.
# Usage: updater_e2e.sh QXUPDATE SAMPLE_DATA DAMAGED_QXUPDATE
set -euo pipefail
qxupdate=$1 sample=$2 damaged=$3
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/xsession.sh"

work=$(mktemp -d)
# The programs the test started end with it, however it ends; each step runs whatever the one before
# gave (under set -e a failing one would end the trap).
trap 'set +e; kill $(jobs -p) 2>/dev/null; qx_stop_xvfb; rm -rf "$work"' EXIT
qx_sample_game "$work" "$sample"

qx_start_xvfb
"$qxupdate" &
first=$!
window=$(qx_wait_window "$first" "アップデーター")

second_status=0
timeout 10 "$qxupdate" || second_status=$?
[ "$second_status" -eq 1 ] || { echo "a second copy ended with $second_status, not 1"; exit 1; }
kill -0 "$first" || { echo "the first copy did not survive the second start"; exit 1; }
cmp -s "$target" "$work/old" || { echo "the data file changed before the start button"; exit 1; }

qx_click "$window" 64 232          # the start button, client (8, 216) sized 113x33
dialog=$(qx_wait_window "$first" "情報")
qx_press_return "$dialog"

status=0
wait "$first" || status=$?
[ "$status" -eq 0 ] || { echo "the updater ended with $status, not 0"; exit 1; }
cmp "$target" "$sample" || { echo "the data file is not the unpacked payload"; exit 1; }

# A damaged payload: the standard report, and the game's file as it was, with nothing beside it.
cp "$work/old" "$target"
"$damaged" &
qx_report_after_start $!
cmp "$target" "$work/old" || { echo "a damaged payload changed the data file"; exit 1; }
[ "$(ls -A "$(dirname "$target")")" = qx_scr2.mbl ] || { echo "files left beside the data file"; exit 1; }
