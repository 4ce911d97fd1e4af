#!/usr/bin/env bash
# The updater as it is packaged, without a payload of its own, started as from the desktop menu: it
# asks for the publisher's updater in a file dialog. Escape there ends it with 0, the prefix and the
# player's home as they were; the path of an updater made by `qxpack updater`, typed into the dialog,
# installs that updater's data.
# Usage: packaged_updater_e2e.sh QXUPDATE QXPACK TEMPLATE SAMPLE_DATA
set -euo pipefail
qxupdate=$1 qxpack=$2 template=$3 sample=$4
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/xsession.sh"

work=$(mktemp -d)
trap 'set +e; kill $(jobs -p) 2>/dev/null; qx_stop_xvfb; rm -rf "$work"' EXIT
qx_sample_game "$work" "$sample"
# A home of the test's own, where the dialog starts in the download folder.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME/Downloads"
"$qxpack" updater --fast --template "$template" "$sample" "$work/qxupdate.exe" >/dev/null 2>&1
cp -a "$WINEPREFIX" "$work/prefix-before"
cp -a "$HOME" "$work/home-before"

qx_start_xvfb
"$qxupdate" 2>/dev/null &
pid=$!
dialog=$(qx_wait_window "$pid" "アップデーターを選択")
qx_press_key "$dialog" Escape
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { echo "the updater ended with $status, not 0, after the dialog was cancelled"; exit 1; }
diff -r --no-dereference "$work/prefix-before" "$WINEPREFIX" || { echo "a cancelled dialog changed the prefix"; exit 1; }
diff -r --no-dereference "$work/home-before" "$HOME" || { echo "a cancelled dialog wrote into the home folder"; exit 1; }

# The made updater's path typed into the dialog's file name, which has the focus (the pointer goes
# to the dialog first: without a window manager the keyboard focus follows it).
"$qxupdate" 2>"$work/stderr" &
pid=$!
dialog=$(qx_wait_window "$pid" "アップデーターを選択")
xdotool mousemove --window "$dialog" 10 10 type --delay 5 "$work/qxupdate.exe"
qx_press_return "$dialog"
qx_update_after_start "$pid"
cmp "$target" "$sample" || { echo "the data file is not the made updater's data"; exit 1; }
grep -qx "$work/qxupdate.exe: SHA-256 $(sha256sum "$work/qxupdate.exe" | cut -d' ' -f1)" "$work/stderr" ||
  { echo "no line on stderr with the updater's SHA-256:"; cat "$work/stderr"; exit 1; }
