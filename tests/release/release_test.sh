#!/usr/bin/env bash
# The release as scripts/release makes it: the same bytes as the builds of the presets windows-i686
# and windows (made earlier, in other folders), lean, the updaters with the project's version, and signed
# with a throwaway certificate; a signing that fails leaves the earlier release as it was. Where --out may
# point, and two releases at once.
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
# given as printf's %b reads it.
snapshot() {
  (cd "$tmp/signed" && find . -printf '%p %s %T@\n' | sort && sha256sum -- *)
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

# What a folder holds: each name with its kind, a folder's mode and identity, a link's target, a file's
# mode, identity and contents. The same list afterwards: nothing was replaced, written or removed.
holdings() {
  (cd "$1" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | while IFS= read -r path; do
    if [ -L "$path" ]; then
      echo "$path -> $(readlink "$path")"
    elif [ -d "$path" ]; then
      echo "$path/ $(stat -c '%a %i' "$path")"
    else
      echo "$path $(stat -c '%a %i' "$path") $(sha256sum <"$path")"
    fi
  done)
}
release_files=(qxupdate.exe qxupdate.exe.debug qxupdate-x64.exe qxupdate-x64.exe.debug qxpack.exe qxpack.exe.debug
  SHA256SUMS)
no_work_folder() {
  ! ls -d build/release.*/ >/dev/null 2>&1 || fail "$1: a work folder stayed under build/"
}

# --out: the release goes into the folder named (through a link, or made with its parents) and writes
# only its own files there; any other folder, or a file, is refused before the build and stays as it
# was. Each row sets up a folder of its own, runs scripts/release there in FROM with --out OUT, and
# finds the release in INTO, or the message. A refusal runs without the programs, as above.
start=$SECONDS
root=$PWD
rows=$tmp/out-rows
while IFS='|' read -r case setup from out into message; do
  rm -rf "$rows" && mkdir "$rows"
  (cd "$rows" && eval "$setup")
  before=$(holdings "$rows")
  unsigned=$tmp/unsigned
  [ -z "$message" ] || unsigned=$tmp/no-programs
  if (cd "$rows/$from" && QX_RELEASE_UNSIGNED=$unsigned "$root/scripts/release" --out "$out") >"$tmp/release.log" 2>&1
  then
    [ -z "$message" ] || fail "$case: scripts/release succeeded"
  else
    [ -n "$message" ] || { cat "$tmp/release.log" >&2; fail "$case: scripts/release failed"; }
  fi
  no_work_folder "$case"
  after=$(holdings "$rows")
  if [ -n "$message" ]; then
    grep -qF "$message" "$tmp/release.log" || { cat "$tmp/release.log" >&2; fail "$case: no message '$message'"; }
    [ "$after" = "$before" ] || fail "$case: the folder changed:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
    continue
  fi
  [ "$(cd "$rows/$into" && LC_ALL=C ls -A)" = "$(printf '%s\n' "${release_files[@]}" | LC_ALL=C sort)" ] ||
    fail "$case: $into holds other than the release: $(ls -A "$rows/$into")"
  for file in "${release_files[@]}"; do
    cmp -s "$rows/$into/$file" "$tmp/unsigned/$file" || fail "$case: $into/$file is not the release's"
  done
  # Besides the release's files, only the folders it was to make are new, and all else is as it was.
  written="^$into/[^/ ]+ "
  made="^($into" folder=$into
  while folder=$(dirname "$folder") && [ "$folder" != . ]; do
    made+="|$folder"
  done
  made+=")/ "
  gone=$(comm -23 <(grep -Ev "$written" <<<"$before") <(echo "$after"))
  [ -z "$gone" ] || fail "$case: changed or removed: $gone"
  new=$(comm -13 <(echo "$before") <(echo "$after") | grep -Ev "$written" | grep -Ev "$made" || true)
  [ -z "$new" ] || fail "$case: made besides the release: $new"
done <<'EOF'
a folder with other files|mkdir -p desk/photos && echo mine >desk/notes.txt|.|desk||/desk holds more than a release: notes.txt, photos/ would be in the way
. from another folder|mkdir desk && echo mine >desk/notes.txt|desk|.||/desk holds more than a release: notes.txt would be in the way
a link to a folder|mkdir target && ln -s target link|.|link|target|
a link to a folder with other files|mkdir target && echo mine >target/notes.txt && ln -s target link|.|link||/target holds more than a release: notes.txt would be in the way
a file|echo mine >notes.txt|.|notes.txt||/notes.txt is in the way: it is a file
missing parents|mkdir new|new|folder/for/dist|new/folder/for/dist|
an earlier release|mkdir -m 750 dist && for f in qxupdate.exe qxupdate.exe.debug SHA256SUMS; do echo old >dist/$f; done|.|dist|dist|
EOF
echo "--out kinds checked in $((SECONDS - start)) s"

# Two releases at once in one clone, into a folder with an earlier release. The first is held up
# reading a program from a named pipe, holding the lock; the second stops at once with a message and
# leaves the folder alone; the first then ends with a whole release. A first one killed there leaves the
# folder as it was, and the next release runs.
mkdir "$tmp/held"
for file in qxupdate.exe.debug qxupdate-x64.exe qxupdate-x64.exe.debug qxpack.exe qxpack.exe.debug; do
  cp "$tmp/unsigned/$file" "$tmp/held/"
done
mkfifo "$tmp/held/qxupdate.exe"
race=$tmp/race
cp -r "$tmp/unsigned" "$race"
start_held_release() {
  exec 8<>"$tmp/held/qxupdate.exe" # opened for writing too, so that it does not wait for the reader
  QX_RELEASE_UNSIGNED=$tmp/held setsid scripts/release --out "$race" >"$tmp/held.log" 2>&1 8>&- &
  held=$!
  local tries=0
  until ls -d build/release.*/ >/dev/null 2>&1; do
    [ $((tries += 1)) -lt 600 ] || { cat "$tmp/held.log" >&2; fail "the held release made no work folder"; }
    sleep 0.1
  done
}
before=$(holdings "$race")
start_held_release
if QX_RELEASE_UNSIGNED=$tmp/unsigned timeout 60 scripts/release --out "$race" >"$tmp/release.log" 2>&1; then
  fail "a second release at once succeeded"
fi
grep -qF "another release is running in this clone" "$tmp/release.log" ||
  { cat "$tmp/release.log" >&2; fail "a second release at once: no message that another is running"; }
[ "$(holdings "$race")" = "$before" ] || fail "a second release at once changed the folder"
cat "$tmp/unsigned/qxupdate.exe" >&8
exec 8>&-
wait "$held" || { cat "$tmp/held.log" >&2; fail "the first of two releases at once failed"; }
(cd "$race" && sha256sum --check --quiet SHA256SUMS) || fail "the first of two releases at once is not whole"

before=$(holdings "$race")
start_held_release
kill -KILL -- "-$held"
exec 8>&-
{ wait "$held"; } 2>/dev/null || true
[ "$(holdings "$race")" = "$before" ] || fail "a killed release changed the earlier one"
# The next release clears the work folders killed runs left, but not a folder that a link named like
# one leads to.
mkdir "$tmp/linked" && echo mine >"$tmp/linked/notes.txt"
ln -s "$tmp/linked" build/release.linked
QX_RELEASE_UNSIGNED=$tmp/unsigned timeout 60 scripts/release --out "$race" >"$tmp/release.log" 2>&1 ||
  { cat "$tmp/release.log" >&2; fail "a release after a killed one failed"; }
[ -f "$tmp/linked/notes.txt" ] || fail "a release emptied the folder that a link under build/ leads to"
rm build/release.linked
no_work_folder "a release after a killed one"
echo "two releases at once checked"
