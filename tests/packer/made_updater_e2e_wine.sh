#!/usr/bin/env bash
# An updater made by `qxpack updater` as a publisher makes it and a player runs it: from TEMPLATE and a
# data file of a few MiB (the sample twenty times over, and a line), with its file version set and
# signed in the same step by osslsigncode with a throwaway certificate (the wrapper script README
# shows). Read back: the version in the fixed part, the strings and the manifest (python3-pefile), the
# signature (osslsigncode verify), the sum qxpack printed (sha256sum's). Then the update under Wine
# through updater_e2e_wine.sh: the game's file becomes the data file.
# Usage: made_updater_e2e_wine.sh QXPACK TEMPLATE WINE HELPER_EXE PLANTED_DLL SAMPLE_DATA STATE_DIR
set -euo pipefail
qxpack=$1 template=$2 wine=$3 helper=$4 planted=$5 sample=$6 state=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "made updater: $*" >&2
    exit 1
}
for _ in $(seq 20); do cat "$sample"; done >"$work/data"
echo "made by qxpack updater" >>"$work/data"

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 \
    -subj "/CN=Quenvale test publisher" 2>/dev/null
cat >"$work/sign.sh" <<'EOF'
#!/bin/sh
here=$(dirname "$0")
osslsigncode sign -certs "$here/cert.pem" -key "$here/key.pem" -n "Quenvale updater" -in "$1" -out "$1.signed" >/dev/null && mv "$1.signed" "$1"
EOF
chmod +x "$work/sign.sh"
made=$work/qxupdate.exe
report=$("$qxpack" updater --fast --template "$template" --file-version 1.2.30.400 --sign "$work/sign.sh %1" \
    "$work/data" "$made")
[ "$report" = "$made: SHA-256 $(sha256sum "$made" | cut -c1-64)" ] || fail "qxpack printed '$report', not the made program's sum"
osslsigncode verify -CAfile "$work/cert.pem" -in "$made" >"$work/verify.log" 2>&1 ||
    fail "the signature does not verify: $(tail -n 3 "$work/verify.log")"
/usr/bin/python3 - "$made" <<'EOF' || fail "the version read back is not 1.2.30.400"
import re
import sys

import pefile

pe = pefile.PE(sys.argv[1])
fixed = pe.VS_FIXEDFILEINFO[0]
assert (fixed.FileVersionMS, fixed.FileVersionLS) == (0x10002, 0x1E0190), "the fixed file version"
assert (fixed.ProductVersionMS, fixed.ProductVersionLS) == (0x10002, 0x1E0190), "the fixed product version"
strings = {k: v for info in pe.FileInfo[0] for table in getattr(info, "StringTable", []) for k, v in table.entries.items()}
assert strings[b"FileVersion"] == strings[b"ProductVersion"] == b"1.2.30.400", strings
assert strings[b"CompanyName"] == b"Brenvik", strings
manifest = next(e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries if e.id == 24).directory.entries[0].directory.entries[0]
text = pe.get_data(manifest.data.struct.OffsetToData, manifest.data.struct.Size).decode()
identities = re.findall(r'<assemblyIdentity[^>]*name="([^"]*)"[^>]*version="([^"]*)"', text)
assert identities[0] == ("Brenvik.Quenvale.qxupdate", "1.2.30.400"), identities
assert identities[1][1] == "6.0.0.0", identities
EOF

"$(dirname "$0")/../e2e/windows/updater_e2e_wine.sh" "$wine" "$made" "$helper" "$planted" "$work/data" \
    "$state" japanese_dir
