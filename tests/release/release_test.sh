#!/usr/bin/env bash
# The release as scripts/release makes it: the same bytes as the builds of the presets windows-i686,
# windows and programs (made earlier, in other folders), lean, the updaters with the project's version;
# the Linux packages as Debian has them, their programs run as a player and a publisher run them; and
# signed with a throwaway certificate; a signing that fails leaves the earlier release as it was. First
# where the release goes and how (placing_test.sh, which needs no build).
#   tests/release/release_test.sh    (scripts/test runs it after building the three presets)
set -euo pipefail
cd "$(dirname "$0")/../.."
tests/release/placing_test.sh

fail() {
  echo "release test: $*" >&2
  exit 1
}

source scripts/lib/debian.sh
source scripts/lib/xsession.sh
tmp=$(mktemp -d "$PWD/build/release-test.XXXXXX")
trap 'set +e; kill $(jobs -p) 2>/dev/null; qx_stop_xvfb; rm -rf "$tmp"' EXIT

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
summed="qxupdate.exe qxupdate-x64.exe qxpack.exe qxupdate_$(qx_debian_version)_amd64.deb"
summed+=" qxupdate-$(qx_project_version)-linux-x86_64.tar.gz qxpack_$(qx_debian_version)_amd64.deb"
[ "$(cut -c67- "$tmp/unsigned/SHA256SUMS" | tr '\n' ' ')" = "$summed " ] ||
  fail "SHA256SUMS does not sum the programs and packages: $(cat "$tmp/unsigned/SHA256SUMS")"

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

# The Linux packages and the archive: the same bytes when made again from the programs preset's build,
# in another folder at another time and under another umask, with the release's updaters.
qxupdate_deb=qxupdate_$(qx_debian_version)_amd64.deb qxpack_deb=qxpack_$(qx_debian_version)_amd64.deb
archive=qxupdate-$(qx_project_version)-linux-x86_64
mkdir "$tmp/again" "$tmp/again/work"
for program in qxupdate qxpack; do
  cp "build/programs/bin/$program" "$tmp/again/work/"
  qx_split_linux_debug_info "$tmp/again/work/$program" "$tmp/again/$program.debug"
done
(
  umask 077
  qx_make_qxupdate_packages "$tmp/again/work/qxupdate" "$tmp/again/work" "$tmp/again"
  qx_make_qxpack_package "$tmp/again/work/qxpack" "$tmp/unsigned" "$tmp/again/work" "$tmp/again"
)
for file in "$qxupdate_deb" "$archive.tar.gz" qxupdate.debug "$qxpack_deb" qxpack.debug; do
  cmp -s "$tmp/unsigned/$file" "$tmp/again/$file" ||
    fail "not reproducible: $file differs when made from build/programs (or before a change: build the preset again)"
done
(cd "$tmp/unsigned" && lintian --fail-on error "$qxupdate_deb" "$qxpack_deb") >"$tmp/lintian.log" 2>&1 ||
  { cat "$tmp/lintian.log" >&2; fail "lintian finds errors in the packages"; }

# Each package's fields, and its files (the owner root, the modes Debian's), the programs stripped with
# their debug links, the templates the release's updaters.
while read -r deb field pattern; do
  value=$(dpkg-deb -f "$tmp/unsigned/$deb" "$field")
  [[ $value =~ ^$pattern$ ]] || fail "$deb: $field is '$value', not '$pattern'"
done <<FIELDS
$qxupdate_deb Package qxupdate
$qxupdate_deb Version $(qx_debian_version)
$qxupdate_deb Architecture amd64
$qxupdate_deb Depends .*libqt6widgets6.*, fonts-ipafont-gothic, qt6-translations-l10n
$qxpack_deb Package qxpack
$qxpack_deb Depends libc6 .*libstdc\+\+6.*
FIELDS
contents() {
  dpkg-deb -c "$1" | awk '$2 != "root/root" { print "not root: " $6 } $1 !~ /^d/ { print $1, $6 }'
}
expect_contents() {
  [ "$(contents "$tmp/unsigned/$1")" = "$(cat)" ] || fail "$1 holds other files:"$'\n'"$(contents "$tmp/unsigned/$1")"
}
expect_contents "$qxupdate_deb" <<'FILES'
-rwxr-xr-x ./usr/bin/qxupdate
-rw-r--r-- ./usr/share/applications/qxupdate.desktop
-rw-r--r-- ./usr/share/doc/qxupdate/changelog.Debian.gz
-rw-r--r-- ./usr/share/doc/qxupdate/copyright
-rw-r--r-- ./usr/share/icons/hicolor/32x32/apps/qxupdate.png
FILES
expect_contents "$qxpack_deb" <<'FILES'
-rwxr-xr-x ./usr/bin/qxpack
-rw-r--r-- ./usr/share/doc/qxpack/changelog.Debian.gz
-rw-r--r-- ./usr/share/doc/qxpack/copyright
-rw-r--r-- ./usr/share/qxpack/qxupdate-x64.exe
-rw-r--r-- ./usr/share/qxpack/qxupdate.exe
FILES
root=$tmp/root
dpkg -x "$tmp/unsigned/$qxupdate_deb" "$root"
dpkg -x "$tmp/unsigned/$qxpack_deb" "$root"
for program in qxupdate qxpack; do
  ! readelf -S "$root/usr/bin/$program" | grep -q '\.debug_' || fail "$program keeps debug sections"
  objcopy --dump-section .gnu_debuglink="$tmp/link" "$root/usr/bin/$program" "$tmp/copy" ||
    fail "$program has no debug link"
  [ "$(tr '\0' '\n' <"$tmp/link" | head -n 1)" = "$program.debug" ] ||
    fail "the debug link of $program does not name $program.debug"
done
for program in qxupdate.exe qxupdate-x64.exe; do
  cmp -s "$root/usr/share/qxpack/$program" "$tmp/unsigned/$program" || fail "$qxpack_deb does not carry $program"
done
desktop=$root/usr/share/applications/qxupdate.desktop
desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
for line in "Exec=qxupdate %f" "Icon=qxupdate" \
  "MimeType=application/x-ms-dos-executable;application/x-msdownload;application/vnd.microsoft.portable-executable;"; do
  grep -qxF "$line" "$desktop" || fail "the desktop entry has no line '$line'"
done
[[ $(file -b "$root/usr/share/icons/hicolor/32x32/apps/qxupdate.png") == "PNG image data, 32 x 32,"* ]] ||
  fail "the icon is not a PNG of 32 by 32 pixels"
# The archive: the package's program, desktop entry and icon under one folder, as under /usr.
mkdir "$tmp/archive"
tar -C "$tmp/archive" -xzf "$tmp/unsigned/$archive.tar.gz"
for file in bin/qxupdate share/applications/qxupdate.desktop share/icons/hicolor/32x32/apps/qxupdate.png; do
  cmp -s "$tmp/archive/$archive/$file" "$root/usr/$file" || fail "the archive's $file is not the package's"
done
echo "the Linux packages checked"

# The packaged qxupdate installs the update of an updater that the packaged qxpack made from its
# template, and prints the updater's sum.
qx_sample_game "$tmp" resources/qx_scr2.mbl
"$root/usr/bin/qxpack" updater --fast --template "$root/usr/share/qxpack/qxupdate.exe" resources/qx_scr2.mbl \
  "$tmp/qxupdate.exe" >/dev/null
qx_start_xvfb
"$root/usr/bin/qxupdate" "$tmp/qxupdate.exe" 2>"$tmp/stderr" &
qx_update_after_start $! || fail "the packaged qxupdate did not install the update"
qx_stop_xvfb
cmp -s "$target" resources/qx_scr2.mbl || fail "the packaged qxupdate did not install the updater's data"
grep -qF "SHA-256 $(sha256sum <"$tmp/qxupdate.exe" | cut -d' ' -f1)" "$tmp/stderr" ||
  { cat "$tmp/stderr" >&2; fail "the packaged qxupdate does not print the updater's SHA-256"; }
echo "the packaged programs made an updater and installed its update"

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
[ "$(contents "$tmp/signed/$qxpack_deb")" = "$(contents "$tmp/unsigned/$qxpack_deb")" ] ||
  fail "the signed release's $qxpack_deb holds other files than the unsigned one's, or with other modes"
dpkg -x "$tmp/signed/$qxpack_deb" "$tmp/signed-root"
for program in qxupdate.exe qxupdate-x64.exe; do
  cmp -s "$tmp/signed-root/usr/share/qxpack/$program" "$tmp/signed/$program" ||
    fail "the signed release's $qxpack_deb does not carry the signed $program"
done

# A signing that fails is told before the build, and leaves the earlier release and no temporary folder
# behind: each runs without the programs (QX_RELEASE_UNSIGNED names no folder), so that a check made only
# after the build would show. A password is given as printf's %b reads it. The folder's own time is not compared: a release makes its work folder in
# it before the build.
snapshot() {
  (cd "$tmp/signed" && find . -mindepth 1 -printf '%p %s %T@\n' | sort && sha256sum -- *)
  ls -d build/release.* 2>/dev/null || true
}
before=$(snapshot)
while IFS='|' read -r case password p12 ca message; do
  printf -v password '%b' "$password"
  if QX_SIGN_PASSWORD=$password QX_RELEASE_UNSIGNED=$tmp/no-programs scripts/release --sign "$tmp/$p12" \
    ${ca:+--ca "$tmp/$ca"} --out "$tmp/signed" >"$tmp/release.log" 2>&1; then
    fail "$case: scripts/release --sign succeeded"
  fi
  grep -qF "$message" "$tmp/release.log" || { cat "$tmp/release.log" >&2; fail "$case: no message '$message'"; }
  [ "$(snapshot)" = "$before" ] || fail "$case: the earlier release changed, or a temporary folder stayed"
done <<'EOF'
a wrong password|wrong-password|test.p12|cert.pem|cannot be read with the password in QX_SIGN_PASSWORD
a missing file|test-password|missing.p12|cert.pem|missing.p12: no such file
a certificate without its key|test-password|no-key.p12|cert.pem|holds no private key
a password that ends with a line break|test-password\n|line-break.p12|cert.pem|QX_SIGN_PASSWORD ends with a line break
a certificate not for code signing|test-password|server.p12|server.pem|the certificate is not for code signing (its extended key usage is TLS Web Server Authentication)
a certificate that no authority of the system vouches for|test-password|test.p12||does not verify against the system's certificate authorities: for a certificate of one's own making, --ca FILE.pem names the authority that issued it
a certificate that the authority of --ca did not issue|test-password|test.p12|server.pem|does not verify against the certificate authorities in
EOF
echo "signing and its failures checked in $((SECONDS - start)) s"

# The packaged qxpack without --template takes its 32-bit template.
"$root/usr/bin/qxpack" updater --fast resources/qx_scr2.mbl "$tmp/no-template.exe" >"$tmp/qxpack.log" 2>&1 ||
  { cat "$tmp/qxpack.log" >&2; fail "the packaged qxpack makes no updater without --template"; }
cmp -s "$tmp/no-template.exe" "$tmp/qxupdate.exe" || fail "the packaged qxpack without --template takes another template"
echo "the packaged qxpack takes its template"
