#!/usr/bin/env bash
# README's walk-through for a publisher on Windows, under Wine, in a copy of dist/ (the 32-bit
# qxupdate.exe and qxpack.exe, the release's programs) with the corrected data file qx_scr2.mbl beside
# them: the commands of the first `bat` block of "Publishing an update", word for word, each by Wine's
# cmd. The updater they made is the one the Linux qxpack makes from the same template and data, byte for
# byte; signed with a throwaway certificate (the signtool and certutil of the next block are Windows'
# own, which Wine lacks), it verifies; run as a player runs it (updater_e2e_wine.sh), the game's file
# becomes the data file.
# Usage: readme_walkthrough_wine.sh README QXPACK RELEASE_BIN HELPER_EXE PLANTED_DLL SAMPLE_DATA STATE_DIR
# RELEASE_BIN holds the 32-bit qxupdate.exe and qxpack.exe; STATE_DIR is the 32-bit end-to-end test's,
# whose prefix has both halves.
set -euo pipefail
readme=$1 qxpack=$2 release=$3 helper=$4 planted=$5 sample=$6 state=$(realpath -m "$7")
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/wine.sh"
work=$(mktemp -d)
trap 'WINEPREFIX=$state/prefix wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
log=$work/wine.log
fail() {
    echo "README walk-through: $*" >&2
    tail -n 20 "$log" >&2
    exit 1
}

qx_make_wine_state "$state" --with-32-bit >>"$log" 2>&1 || fail "cannot make the prefix in $state"

commands=$(awk '/^## /{inside = $0 == "## Publishing an update"} inside && /^```bat$/{block = 1; next}
    block && /^```$/{exit} block' "$readme")
[ -n "$commands" ] || fail "no bat block in README's \"Publishing an update\""

folder=$work/release
mkdir "$folder"
cp "$release/qxupdate.exe" "$release/qxpack.exe" "$folder/"
(cd "$folder" && sha256sum qxupdate.exe qxpack.exe >SHA256SUMS)
# The corrected data file: the sample and a line, so that the game's file changes.
{ cat "$sample"; echo "made by qxpack.exe"; } >"$folder/qx_scr2.mbl"

start=$SECONDS
while IFS= read -r command; do
    [ -n "${command// /}" ] || continue
    echo "> $command"
    (cd "$folder" && WINEPREFIX=$state/prefix WINEDEBUG=-all LANG=C.UTF-8 "$QX_WINE64" cmd /c "$command" \
        </dev/null >>"$log" 2>&1) || fail "'$command' failed"
done <<<"$commands"
echo "the walk-through ran in $((SECONDS - start)) s"

made=$folder/out/qxupdate.exe
[ -f "$made" ] || fail "the walk-through made no out\\qxupdate.exe"
"$qxpack" updater --template "$release/qxupdate.exe" "$folder/qx_scr2.mbl" "$work/linux.exe" >/dev/null
cmp -s "$made" "$work/linux.exe" || fail "qxpack.exe made other bytes than the Linux qxpack from the same template and data"

subject="/CN=Quenvale test publisher"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 -subj "$subject" 2>/dev/null
openssl pkcs12 -export -in "$work/cert.pem" -inkey "$work/key.pem" -out "$work/test.p12" -passout pass:test
osslsigncode sign -pkcs12 "$work/test.p12" -pass test -in "$made" -out "$work/signed.exe" >>"$log" 2>&1 ||
    fail "cannot sign the made updater"
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed.exe" >>"$log" 2>&1 || fail "the signature does not verify"

"$here/tests/e2e/windows/updater_e2e_wine.sh" /usr/lib/wine/wine "$work/signed.exe" "$helper" "$planted" \
    "$folder/qx_scr2.mbl" "$state" japanese_dir
