#!/usr/bin/env bash
# The release as scripts/release makes it: the same bytes as the builds of the presets windows-i686
# and windows (made earlier, in other folders), lean, the updaters with the project's version, and signed
# with a throwaway certificate; a signing that fails leaves the earlier release as it was. First where the
# release goes and how (placing_test.sh, which needs no build).
#   tests/release/release_test.sh    (scripts/test runs it after building both presets)
set -euo pipefail
cd "$(dirname "$0")/../.."
tests/release/placing_test.sh

fail() {
  echo "release test: $*" >&2
  exit 1
}

tmp=$(mktemp -d "$PWD/build/release-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

start=$SECONDS
scripts/release --out "$tmp/unsigned" >"$tmp/release.log" 2>&1 || { cat "$tmp/release.log" >&2; fail "scripts/release failed"; }
grep -q "not signed" "$tmp/release.log" || fail "scripts/release does not say that the programs are unsigned"
echo "scripts/release built the programs in $((SECONDS - start)) s"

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
qxpack.exe build/windows-i686/bin/qxpack.exe
qxpack.exe.debug build/windows-i686/bin/qxpack.exe.debug
EOF
(cd "$tmp/unsigned" && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not match the programs"

# Small: a player downloads the updater whole with every update. The size table gives each program's
# size and the updaters' largest parts, from the linker's maps of the builds above (the same bytes).
echo "the release's programs and the updaters' largest parts, in bytes:"
over=
while read -r program bound map; do
  size=$(stat -c %s "$tmp/unsigned/$program")
  echo "$program $size${bound:+ (at most $bound)}"
  [ -z "$map" ] || tests/release/program_parts.py "$map" 12
  [ -z "$bound" ] || [ "$size" -le "$bound" ] || over+="$program is $size bytes, over its bound of $bound. "
done <<'EOF'
qxupdate.exe 250000 build/windows-i686/bin/qxupdate.map
qxupdate-x64.exe 300000 build/windows/bin/qxupdate.map
qxpack.exe
EOF
[ -z "$over" ] || fail "$over"

# Lean: the debug information is in the debug file the program links to. The updaters' version resource
# and manifest carry the project's version. qxpack.exe, 32-bit, may use 4 GiB.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows-i686/CMakeCache.txt)
[ -n "$version" ] || fail "no project version in build/windows-i686/CMakeCache.txt"
for program in qxupdate.exe qxupdate-x64.exe qxpack.exe; do
  path=$tmp/unsigned/$program
  x86_64-w64-mingw32-objdump -h "$path" >"$tmp/sections"
  ! grep -q '\.debug_' "$tmp/sections" || fail "$program keeps debug sections"
  x86_64-w64-mingw32-objcopy --dump-section .gnu_debuglink="$tmp/link" "$path" "$tmp/copy.exe" ||
    fail "$program has no debug link"
  [ "$(tr '\0' '\n' <"$tmp/link" | head -n 1)" = "$program.debug" ] ||
    fail "the debug link of $program does not name $program.debug"
  if [ $program = qxpack.exe ]; then
    i686-w64-mingw32-objdump -p "$path" >"$tmp/headers"
    grep -q "large address aware" "$tmp/headers" || fail "$program is not large-address-aware"
    continue
  fi
  x86_64-w64-mingw32-windres -i "$path" -O rc >"$tmp/resources.rc"
  numbers=${version//./, }
  for line in "FILEVERSION $numbers" "PRODUCTVERSION $numbers" "\"FileVersion\", \"$version\"" \
    "\"ProductVersion\", \"$version\"" "name=\"\"Brenvik.Quenvale.qxupdate\"\" version=\"\"$version\"\""; do
    grep -qF "$line" "$tmp/resources.rc" || fail "$program: no '$line' in its resources, for the version $version"
  done
done
echo "the programs stripped, with their debug links; the updaters with the version $version"

# Signed with a certificate of our own making, which --ca lets the verification trust.
start=$SECONDS
export QX_SIGN_PASSWORD=test-password
subject="/CN=Quenvale test publisher"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/key.pem" -out "$tmp/cert.pem" -days 1 -subj "$subject" 2>/dev/null
openssl pkcs12 -export -in "$tmp/cert.pem" -inkey "$tmp/key.pem" -out "$tmp/test.p12" -passout env:QX_SIGN_PASSWORD
openssl pkcs12 -export -in "$tmp/cert.pem" -nokeys -out "$tmp/no-key.p12" -passout env:QX_SIGN_PASSWORD
# A password that ends with a line break, which openssl takes as it is.
QX_SIGN_PASSWORD=$'test-password\n' openssl pkcs12 -export -in "$tmp/cert.pem" -inkey "$tmp/key.pem" \
  -out "$tmp/line-break.p12" -passout env:QX_SIGN_PASSWORD
# A certificate for web servers: osslsigncode signs with it, and the signature does not verify.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/server-key.pem" -out "$tmp/server.pem" -days 1 \
  -subj "$subject" -addext extendedKeyUsage=serverAuth 2>/dev/null
openssl pkcs12 -export -in "$tmp/server.pem" -inkey "$tmp/server-key.pem" -out "$tmp/server.p12" \
  -passout env:QX_SIGN_PASSWORD
export QX_RELEASE_UNSIGNED=$tmp/unsigned
scripts/release --sign "$tmp/test.p12" --ca "$tmp/cert.pem" --out "$tmp/signed" >"$tmp/release.log" 2>&1 ||
  { cat "$tmp/release.log" >&2; fail "scripts/release --sign failed"; }
for program in qxupdate.exe qxupdate-x64.exe qxpack.exe; do
  osslsigncode verify -CAfile "$tmp/cert.pem" -in "$tmp/signed/$program" >"$tmp/verify.log" 2>&1 ||
    { cat "$tmp/verify.log" >&2; fail "the signature of $program does not verify"; }
  grep -qF "Subject: $subject" "$tmp/verify.log" || fail "$program is not signed by the test certificate"
done
(cd "$tmp/signed" && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not match the signed programs"

# A signing that fails is told, and leaves the earlier release and no temporary folder behind. Those
# found before the build run without the programs (QX_RELEASE_UNSIGNED names no folder), so that a check
# made only after the build would show; the last fails once the programs are signed. A password is
# given as printf's %b reads it. The folder's own time is not compared: a release makes its work folder in
# it before the build.
snapshot() {
  (cd "$tmp/signed" && find . -mindepth 1 -printf '%p %s %T@\n' | sort && sha256sum -- *)
  ls -d build/release.* 2>/dev/null || true
}
before=$(snapshot)
while IFS='|' read -r case password p12 ca when message; do
  printf -v password '%b' "$password"
  unsigned=$tmp/unsigned
  [ "$when" = after ] || unsigned=$tmp/no-programs
  if QX_SIGN_PASSWORD=$password QX_RELEASE_UNSIGNED=$unsigned scripts/release --sign "$tmp/$p12" \
    ${ca:+--ca "$tmp/$ca"} --out "$tmp/signed" >"$tmp/release.log" 2>&1; then
    fail "$case: scripts/release --sign succeeded"
  fi
  grep -qF "$message" "$tmp/release.log" || { cat "$tmp/release.log" >&2; fail "$case: no message '$message'"; }
  [ "$(snapshot)" = "$before" ] || fail "$case: the earlier release changed, or a temporary folder stayed"
done <<'EOF'
a wrong password|wrong-password|test.p12|cert.pem|before|cannot be read with the password in QX_SIGN_PASSWORD
a missing file|test-password|missing.p12|cert.pem|before|missing.p12: no such file
a certificate without its key|test-password|no-key.p12|cert.pem|before|holds no private key
a password that ends with a line break|test-password\n|line-break.p12|cert.pem|before|QX_SIGN_PASSWORD ends with a line break
a certificate not for code signing|test-password|server.p12|server.pem|before|the certificate is not for code signing (its extended key usage is TLS Web Server Authentication)
a certificate that no authority of the system vouches for|test-password|test.p12||after|the signature of qxupdate.exe does not verify
EOF
echo "signing and its failures checked in $((SECONDS - start)) s"
