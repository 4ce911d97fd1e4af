#!/usr/bin/env bash
# README's path for a publisher on Linux, word for word, in a folder laid out as a clone after the
# builds README names first (build/programs/bin/qxpack, build/windows-i686/bin/qxupdate.exe), with the
# corrected data file, a throwaway certificate in publisher.p12 and its password in publisher.pass: the
# `sh` block of "Publishing an update" that begins with #!/bin/sh becomes sign.sh, and the block after it
# runs in bash. The updater it made is signed (osslsigncode verify) and has its template's mode, the
# SHA256SUMS it wrote checks, and its sum is the one qxpack printed.
# Usage: readme_linux_publisher.sh README QXPACK TEMPLATE SAMPLE_DATA
set -euo pipefail
readme=$1 qxpack=$2 template=$3 sample=$4
base=${TEST_TMPDIR:-${TMPDIR:-/tmp}}
mkdir -p "$base"
work=$(mktemp -d "$base/readme_linux.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "README's Linux publisher: $*" >&2
    exit 1
}

# The blocks of the section, each after a line ```NAME, as NAME, a tab and the block's lines joined by
# NUL bytes, one block a line.
blocks=$(awk '/^## /{inside = $0 == "## Publishing an update"} !inside{next}
    block && /^```$/{print kind "\t" text; block = 0; next}
    block{text = text (text == "" ? "" : "\001") $0; next}
    /^```[a-z]+$/{block = 1; kind = substr($0, 4); text = ""}' "$readme")
script=$(awk -F '\t' '$1 == "sh" && index($2, "#!/bin/sh") == 1{print $2; exit}' <<<"$blocks" | tr '\001' '\n')
commands=$(awk -F '\t' 'after{print $2; exit} $1 == "sh" && index($2, "#!/bin/sh") == 1{after = 1}' <<<"$blocks" |
    tr '\001' '\n')
[ -n "$script" ] || fail "no sh block that begins with #!/bin/sh in \"Publishing an update\""
[ -n "$commands" ] || fail "no block after the signing script in \"Publishing an update\""

clone=$work/clone
mkdir -p "$clone/build/programs/bin" "$clone/build/windows-i686/bin"
ln -s "$(realpath "$qxpack")" "$clone/build/programs/bin/qxpack"
cp "$template" "$clone/build/windows-i686/bin/qxupdate.exe"
chmod 0755 "$clone/build/windows-i686/bin/qxupdate.exe"
{ cat "$sample"; echo "made by the Linux publisher"; } >"$clone/qx_scr2.mbl"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 \
    -subj "/CN=Quenvale test publisher" 2>/dev/null
printf 'a password\n' >"$clone/publisher.pass"
openssl pkcs12 -export -in "$work/cert.pem" -inkey "$work/key.pem" -out "$clone/publisher.p12" -passout "file:$clone/publisher.pass"
printf '%s\n' "$script" >"$clone/sign.sh"

(cd "$clone" && bash -euo pipefail -c "$commands") >"$work/out.log" 2>&1 || fail "the commands failed: $(tail -n 5 "$work/out.log")"
made=$clone/out/qxupdate.exe
[ -f "$made" ] || fail "the commands made no out/qxupdate.exe"
osslsigncode verify -CAfile "$work/cert.pem" -in "$made" >"$work/verify.log" 2>&1 ||
    fail "the signature does not verify: $(tail -n 3 "$work/verify.log")"
grep -qx "out/qxupdate.exe: SHA-256 $(sha256sum "$made" | cut -c1-64)" "$work/out.log" ||
    fail "qxpack printed no line with the sum of the program it put in place"
(cd "$clone/out" && sha256sum -c --quiet SHA256SUMS) || fail "out/SHA256SUMS does not check"
[ "$(stat -c %a "$made")" = 755 ] || fail "the made program's mode is $(stat -c %a "$made"), not its template's 755"
echo "README's Linux publisher's path made a signed updater"
