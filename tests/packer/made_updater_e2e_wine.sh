#!/usr/bin/env bash
# An updater made by `qxpack updater` as a player runs it: from TEMPLATE and a data file of a few MiB
# (the sample twenty times over, and a line), then the update under Wine through updater_e2e_wine.sh:
# the game's file becomes the data file.
# Usage: made_updater_e2e_wine.sh QXPACK TEMPLATE WINE HELPER_EXE PLANTED_DLL SAMPLE_DATA STATE_DIR
set -euo pipefail
qxpack=$1 template=$2 wine=$3 helper=$4 planted=$5 sample=$6 state=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for _ in $(seq 20); do cat "$sample"; done >"$work/data"
echo "made by qxpack updater" >>"$work/data"
"$qxpack" updater --fast --template "$template" "$work/data" "$work/qxupdate.exe" >/dev/null
"$(dirname "$0")/../e2e/windows/updater_e2e_wine.sh" "$wine" "$work/qxupdate.exe" "$helper" "$planted" "$work/data" \
    "$state" japanese_dir
