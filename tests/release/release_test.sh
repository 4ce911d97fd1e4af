#!/usr/bin/env bash
# The release as scripts/release makes it: the same bytes as the builds of the presets windows-i686
# and windows (made earlier, in other folders), lean, with the project's version, and signed with a
# throwaway certificate; a signing that fails leaves the earlier release as it was.
#   tests/release/release_test.sh    (scripts/test runs it after building both presets)
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() {
  echo "release test: $*" >&2
  exit 1
}

tmp=$(mktemp -d "$PWD/build/release-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

start=$SECONDS
scripts/release --out "$tmp/unsigned" >"$tmp/release.log" 2>&1 || { cat "$tmp/release.log" >&2; fail "scripts/release failed"; }
grep -q "not signed" "$tmp/release.log" || fail "scripts/release does not say that the programs are unsigned"
echo "scripts/release built both programs in $((SECONDS - start)) s"

# Reproducible: a build from a clean state, at another time and in another folder, gives the same bytes.
while read -r file built; do
  released=$(sha256sum <"$tmp/unsigned/$file")
  echo "${released%% *}  $file"
  [ "$released" = "$(sha256sum <"$built")" ] ||
    fail "not reproducible: $file differs from $built, built from the same sources in another folder (or before a change: build the preset again)"
done <<'EOF'
qxupdate.exe build/windows-i686/bin/qxupdate.exe
qxupdate.exe.debug build/windows-i686/bin/qxupdate.exe.debug
qxupdate-x64.exe build/windows/bin/qxupdate.exe
qxupdate-x64.exe.debug build/windows/bin/qxupdate-x64.exe.debug
EOF
(cd "$tmp/unsigned" && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not match the programs"

# Lean: the debug information is in the debug file the program links to. The version resource and the
# manifest carry the project's version.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows-i686/CMakeCache.txt)
[ -n "$version" ] || fail "no project version in build/windows-i686/CMakeCache.txt"
for program in qxupdate.exe qxupdate-x64.exe; do
  path=$tmp/unsigned/$program
  x86_64-w64-mingw32-objdump -h "$path" >"$tmp/sections"
  ! grep -q '\.debug_' "$tmp/sections" || fail "$program keeps debug sections"
  x86_64-w64-mingw32-objcopy --dump-section .gnu_debuglink="$tmp/link" "$path" "$tmp/copy.exe" ||
    fail "$program has no debug link"
  [ "$(tr '\0' '\n' <"$tmp/link" | head -n 1)" = "$program.debug" ] ||
    fail "the debug link of $program does not name $program.debug"
  x86_64-w64-mingw32-windres -i "$path" -O rc >"$tmp/resources.rc"
  numbers=${version//./, }
  for line in "FILEVERSION $numbers" "PRODUCTVERSION $numbers" "\"FileVersion\", \"$version\"" \
    "\"ProductVersion\", \"$version\"" "name=\"\"Brenvik.Quenvale.qxupdate\"\" version=\"\"$version\"\""; do
    grep -qF "$line" "$tmp/resources.rc" || fail "$program: no '$line' in its resources, for the version $version"
  done
done
echo "both programs stripped, with their debug links and the version $version"

# Signed with a certificate of our own making, which --ca lets the verification trust.
start=$SECONDS
export QX_SIGN_PASSWORD=test-password
subject="/CN=Quenvale test publisher"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/key.pem" -out "$tmp/cert.pem" -days 1 -subj "$subject" 2>/dev/null
openssl pkcs12 -export -in "$tmp/cert.pem" -inkey "$tmp/key.pem" -out "$tmp/test.p12" -passout env:QX_SIGN_PASSWORD
openssl pkcs12 -export -in "$tmp/cert.pem" -nokeys -out "$tmp/no-key.p12" -passout env:QX_SIGN_PASSWORD
export QX_RELEASE_UNSIGNED=$tmp/unsigned
scripts/release --sign "$tmp/test.p12" --ca "$tmp/cert.pem" --out "$tmp/signed" >"$tmp/release.log" 2>&1 ||
  { cat "$tmp/release.log" >&2; fail "scripts/release --sign failed"; }
for program in qxupdate.exe qxupdate-x64.exe; do
  osslsigncode verify -CAfile "$tmp/cert.pem" -in "$tmp/signed/$program" >"$tmp/verify.log" 2>&1 ||
    { cat "$tmp/verify.log" >&2; fail "the signature of $program does not verify"; }
  grep -qF "Subject: $subject" "$tmp/verify.log" || fail "$program is not signed by the test certificate"
done
(cd "$tmp/signed" && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not match the signed programs"

# A signing that fails is told, and leaves the earlier release and no temporary folder behind: the
# first three fail before the builds would start, the last once the programs are signed.
snapshot() {
  (cd "$tmp/signed" && find . -printf '%p %s %T@\n' | sort && sha256sum -- *)
  ls -d build/release.* 2>/dev/null || true
}
before=$(snapshot)
while IFS='|' read -r case password p12 ca message; do
  if QX_SIGN_PASSWORD=$password scripts/release --sign "$tmp/$p12" ${ca:+--ca "$tmp/$ca"} --out "$tmp/signed" \
    >"$tmp/release.log" 2>&1; then
    fail "$case: scripts/release --sign succeeded"
  fi
  grep -qF "$message" "$tmp/release.log" || { cat "$tmp/release.log" >&2; fail "$case: no message '$message'"; }
  [ "$(snapshot)" = "$before" ] || fail "$case: the earlier release changed, or a temporary folder stayed"
done <<'EOF'
a wrong password|wrong-password|test.p12|cert.pem|cannot be read with the password in QX_SIGN_PASSWORD
a missing file|test-password|missing.p12|cert.pem|missing.p12: no such file
a certificate without its key|test-password|no-key.p12|cert.pem|holds no private key
a certificate that no authority of the system vouches for|test-password|test.p12||the signature of qxupdate.exe does not verify
EOF
echo "signing and its failures checked in $((SECONDS - start)) s"
