#!/usr/bin/env bash
# Where scripts/release puts a release, and how: the kinds of --out and dist/, a release killed at each
# step of putting its files in place, and two releases at once. Each run is made in a clone of scripts/
# alone, with stand-in programs (QX_RELEASE_UNSIGNED), so that no build is needed: a few seconds.
#   tests/release/placing_test.sh    (tests/release/release_test.sh runs it first)
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() {
  echo "placing test: $*" >&2
  exit 1
}

tmp=$(mktemp -d "$PWD/build/placing-test.XXXXXX")
held=
trap '[ -z "$held" ] || kill -KILL -- "-$held" 2>/dev/null; rm -rf "$tmp"' EXIT
root=$PWD

source scripts/lib/debian.sh
release_files=(qxupdate.exe qxupdate.exe.debug qxupdate-x64.exe qxupdate-x64.exe.debug qxpack.exe qxpack.exe.debug
  "qxupdate_$(qx_debian_version)_amd64.deb" "qxupdate-$(qx_project_version)-linux-x86_64.tar.gz"
  "qxpack_$(qx_debian_version)_amd64.deb" qxupdate.debug qxpack.debug SHA256SUMS)

# A clone for scripts/release: its scripts/, CMakeLists.txt with the version in the packages' names,
# and its build/ with the lock file, so that a run leaves the clone as it found it.
make_clone() {
  mkdir -p "$1/build" && cp -r "$root/scripts" "$root/CMakeLists.txt" "$1/" && : >"$1/build/release.lock"
}

no_work_folder() {
  ! ls -d "$2"/build/release.*/ >/dev/null 2>&1 || fail "$1: a work folder stayed in $2/build"
}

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

# The release's files and nothing else, those of the release in FROM.
is_release() {
  [ "$(cd "$2" && LC_ALL=C ls -A)" = "$(printf '%s\n' "${release_files[@]}" | LC_ALL=C sort)" ] ||
    fail "$1: $2 holds other than the release: $(ls -A "$2")"
  for file in "${release_files[@]}"; do
    cmp -s "$2/$file" "$3/$file" || fail "$1: $2/$file is not the release's"
  done
}

# Stand-ins for the programs and their debug files, the release scripts/release makes of them, and an
# earlier release of another version, with a package of that version, from before qxpack.exe was in one.
mkdir "$tmp/programs" "$tmp/earlier"
for file in "${release_files[@]}"; do
  [ "$file" = SHA256SUMS ] || echo "new $file" >"$tmp/programs/$file"
done
make_clone "$tmp/clone"
QX_RELEASE_UNSIGNED=$tmp/programs "$tmp/clone/scripts/release" --out "$tmp/new" >"$tmp/release.log" 2>&1 ||
  { cat "$tmp/release.log" >&2; fail "scripts/release failed"; }
for file in qxupdate.exe qxupdate.exe.debug qxupdate-x64.exe qxupdate-x64.exe.debug; do
  echo "earlier $file" >"$tmp/earlier/$file"
done
echo "earlier package" >"$tmp/earlier/qxupdate_0.9.0.0-1_amd64.deb"
(cd "$tmp/earlier" && sha256sum qxupdate.exe qxupdate-x64.exe qxupdate_0.9.0.0-1_amd64.deb >SHA256SUMS)

# --out and dist/: the release goes into the folder named (through a link, or made with its parents)
# and writes only its own files there; any other folder, a file, or a folder that cannot be written is
# refused before the build and stays as it was. Each row sets up a folder of its own with a clone in
# clone/, runs its scripts/release there in FROM with --out OUT (- for none: clone/dist/), and finds
# the release in INTO, or the message. READONLY is a folder mounted read-only for the run, in a mount
# namespace of its own (root writes in a folder without write permission). A refusal runs without the
# programs, so that a check made only after the build would show. The clone is in the folder, so that a
# work folder left in its build/ shows too.
start=$SECONDS
rows=$tmp/out-rows
while IFS='|' read -r case setup from out into readonly message; do
  rm -rf "$rows" && mkdir "$rows"
  make_clone "$rows/clone"
  (cd "$rows" && eval "$setup")
  before=$(holdings "$rows")
  unsigned=$tmp/programs
  [ -z "$message" ] || unsigned=$tmp/no-programs
  run=("$rows/clone/scripts/release")
  [ "$out" = - ] || run+=(--out "$out")
  [ -z "$readonly" ] ||
    run=(unshare --map-root-user --mount sh -c 'mount -o bind,ro "$0" "$0" && exec "$@"' "$rows/$readonly" "${run[@]}")
  if (cd "$rows/$from" && QX_RELEASE_UNSIGNED=$unsigned "${run[@]}") >"$tmp/release.log" 2>&1; then
    [ -z "$message" ] || fail "$case: scripts/release succeeded"
  else
    [ -n "$message" ] || { cat "$tmp/release.log" >&2; fail "$case: scripts/release failed"; }
  fi
  after=$(holdings "$rows")
  if [ -n "$message" ]; then
    grep -qF "$message" "$tmp/release.log" || { cat "$tmp/release.log" >&2; fail "$case: no message '$message'"; }
    [ "$after" = "$before" ] || fail "$case: the folder changed:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
    continue
  fi
  is_release "$case" "$rows/$into" "$tmp/new"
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
a folder with other files|mkdir -p desk/photos && echo mine >desk/notes.txt|.|desk|||/desk holds more than a release: notes.txt, photos/ would be in the way
. from another folder|mkdir desk && echo mine >desk/notes.txt|desk|.|||/desk holds more than a release: notes.txt would be in the way
a link to a folder|mkdir target && ln -s target link|.|link|target||
a link to a folder with other files|mkdir target && echo mine >target/notes.txt && ln -s target link|.|link|||/target holds more than a release: notes.txt would be in the way
a file|echo mine >notes.txt|.|notes.txt|||/notes.txt is in the way: it is a file
missing parents|mkdir new|new|folder/for/dist|new/folder/for/dist||
an earlier release|mkdir -m 750 dist && for f in qxupdate.exe qxupdate.exe.debug SHA256SUMS; do echo old >dist/$f; done|.|dist|dist||
an earlier release of another version|mkdir dist && for f in qxupdate_0.9.0.0-1_amd64.deb qxupdate-0.9.0.0-linux-x86_64.tar.gz qxpack_0.9.0.0-1_amd64.deb qxupdate.debug SHA256SUMS; do echo old >dist/$f; done|.|dist|dist||
dist, new|:|.|-|clone/dist||
dist, a link to a folder|mkdir stuff && ln -s ../stuff clone/dist|.|-|stuff||
dist, a link to a folder with other files|mkdir stuff && echo mine >stuff/SHA256SUMS && echo mine >stuff/notes.txt && ln -s ../stuff clone/dist|.|-|||/stuff holds more than a release: notes.txt would be in the way
dist, a file|echo mine >clone/dist|.|-|||/clone/dist is in the way: it is a file
a release kept under build/|mkdir clone/build/release.v1.0.0 && cp "$tmp/new"/* clone/build/release.v1.0.0/|.|-|clone/dist||
a read-only folder with an earlier release|mkdir -p ro/dist && cp "$tmp/earlier"/* ro/dist/|.|ro/dist||ro|/ro/dist: the folder cannot be written
a folder to make in a read-only one|mkdir ro|.|ro/new/dist||ro|/ro/new/dist: the folder cannot be made
EOF
echo "--out and dist/ kinds checked in $((SECONDS - start)) s"

# Killed at each step of putting the files in place: held at each of HOLDS in turn (QX_RELEASE_HOLD),
# and sent there the signals of one of RUNS (TERM+KILL: SIGTERM at the first hold, SIGKILL at the next),
# each run from the start. A run that can end itself (SIGTERM, SIGINT) leaves dist/ as it was; after
# SIGKILL the next run makes it whole before anything else (here it stops after that, having no
# programs), and says so; NEXT, when given, makes that run otherwise: into another folder (it finds
# dist/ in the clone's lock file), or after build/ went (it finds the mark in dist/). dist/ then holds
# one whole release, LEFT: the earlier or the new.
start=$SECONDS
kill=$tmp/kill
make_clone "$kill"
# Started in the background, a release would ignore SIGINT as the shell has it do; env gives it back.
start_release_held_at() {
  QX_RELEASE_HOLD=$1 QX_RELEASE_UNSIGNED=$tmp/programs env --default-signal=INT setsid "$kill/scripts/release" \
    >"$tmp/held.log" 2>&1 &
  held=$!
}
wait_for_hold() {
  local tries=0
  until grep -qx "held at $1" "$tmp/held.log"; do
    [ $((tries += 1)) -lt 600 ] || { cat "$tmp/held.log" >&2; fail "$case: the release was not held at $1"; }
    sleep 0.05
  done
}
while IFS='|' read -r holds runs left next; do
  for signals in $runs; do
    case="${signals//+/ then } at $holds${next:+, the next run $next}"
    rm -rf "$kill/dist" && cp -a "$tmp/earlier" "$kill/dist"
    before=$(holdings "$kill/dist")
    start_release_held_at "$holds"
    set -- $holds
    for signal in ${signals//+/ }; do
      wait_for_hold "$1"
      shift
      kill -"$signal" -- "-$held"
    done
    { wait "$held"; } 2>/dev/null && fail "$case: the release succeeded"
    held=
    if [[ $signals == *KILL ]]; then
      run=("$kill/scripts/release")
      case $next in
        "into another folder") run+=(--out "$tmp/another") ;;
        "without build/") rm -rf "$kill/build" ;;
      esac
      if QX_RELEASE_UNSIGNED=$tmp/no-programs "${run[@]}" >"$tmp/release.log" 2>&1; then
        fail "$case: the release after it succeeded without programs"
      fi
      grep -qF "$kill/dist: a release was killed" "$tmp/release.log" ||
        { cat "$tmp/release.log" >&2; fail "$case: the next release does not say what it found"; }
    fi
    no_work_folder "$case" "$kill"
    if [ "$left" = earlier ]; then
      [ "$(holdings "$kill/dist")" = "$before" ] ||
        fail "$case: dist/ is not the earlier release:"$'\n'"$(diff <(echo "$before") <(holdings "$kill/dist"))"
    else
      is_release "$case" "$kill/dist" "$tmp/new"
    fi
  done
done <<'EOF'
build|KILL TERM INT|earlier|
staged|KILL TERM|earlier|
placing:qxupdate.exe|KILL TERM|earlier|
placing:qxupdate.exe.debug|KILL TERM|earlier|
placing:qxupdate-x64.exe|KILL TERM|earlier|
placing:qxupdate-x64.exe.debug|KILL TERM|earlier|
placing:qxpack.exe|KILL TERM INT|earlier|
placing:qxpack.exe.debug|KILL TERM|earlier|
placing:SHA256SUMS|KILL TERM|earlier|
removing:qxupdate_0.9.0.0-1_amd64.deb|KILL TERM|earlier|
placed|KILL TERM INT|new|
placing:qxpack.exe restoring:qxupdate-x64.exe|TERM+KILL|earlier|
placing:qxpack.exe|KILL|earlier|into another folder
placing:qxpack.exe|KILL|earlier|without build/
EOF
[ ! -e "$tmp/another" ] || fail "a failed release left the folder it made: $tmp/another"

# While a release puts its files in a folder, a release of another clone into that folder stops, and
# changes nothing there.
case="a release of another clone meanwhile"
rm -rf "$kill/dist" && cp -a "$tmp/earlier" "$kill/dist"
before=$(holdings "$kill/dist")
start_release_held_at placing:qxpack.exe
wait_for_hold placing:qxpack.exe
meanwhile=$(holdings "$kill/dist")
make_clone "$tmp/other"
if QX_RELEASE_UNSIGNED=$tmp/programs "$tmp/other/scripts/release" --out "$kill/dist" >"$tmp/release.log" 2>&1; then
  fail "$case: it succeeded"
fi
grep -qF "another release is putting its files in $kill/dist" "$tmp/release.log" ||
  { cat "$tmp/release.log" >&2; fail "$case: no message that another is at work there"; }
[ "$(holdings "$kill/dist")" = "$meanwhile" ] || fail "$case: it changed the folder"
kill -TERM -- "-$held"
{ wait "$held"; } 2>/dev/null || true
held=
[ "$(holdings "$kill/dist")" = "$before" ] || fail "$case: the release held meanwhile did not leave dist/ as it was"
QX_RELEASE_UNSIGNED=$tmp/programs "$kill/scripts/release" >"$tmp/release.log" 2>&1 ||
  { cat "$tmp/release.log" >&2; fail "a release after the killed ones failed"; }
is_release "a release after the killed ones" "$kill/dist" "$tmp/new"
echo "killed releases checked in $((SECONDS - start)) s"

# Two releases at once in one clone, into a folder with an earlier release. The first is held up
# reading a program from a named pipe, holding the lock; the second stops at once with a message and
# leaves the folder alone; the first then ends with a whole release. A first one killed there, and the
# next release runs.
clone=$tmp/race-clone
make_clone "$clone"
mkdir "$tmp/held"
for file in "${release_files[@]}"; do
  [ "$file" = qxupdate.exe ] || [ "$file" = SHA256SUMS ] || cp "$tmp/programs/$file" "$tmp/held/"
done
mkfifo "$tmp/held/qxupdate.exe"
race=$tmp/race
cp -r "$tmp/earlier" "$race"
start_held_release() {
  exec 8<>"$tmp/held/qxupdate.exe" # opened for writing too, so that it does not wait for the reader
  QX_RELEASE_UNSIGNED=$tmp/held setsid "$clone/scripts/release" --out "$race" >"$tmp/held.log" 2>&1 8>&- &
  held=$!
  local tries=0
  until ls -d "$clone"/build/release.*/ >/dev/null 2>&1; do
    [ $((tries += 1)) -lt 600 ] || { cat "$tmp/held.log" >&2; fail "the held release made no work folder"; }
    sleep 0.1
  done
}
before=$(holdings "$race")
start_held_release
if QX_RELEASE_UNSIGNED=$tmp/programs timeout 60 "$clone/scripts/release" --out "$race" >"$tmp/release.log" 2>&1; then
  fail "a second release at once succeeded"
fi
grep -qF "another release is running in this clone" "$tmp/release.log" ||
  { cat "$tmp/release.log" >&2; fail "a second release at once: no message that another is running"; }
# The first has its folder in $race by now, and nothing else.
[ "$(holdings "$race" | grep -v '^\.release\.')" = "$before" ] || fail "a second release at once changed the folder"
cat "$tmp/programs/qxupdate.exe" >&8
exec 8>&-
wait "$held" || { cat "$tmp/held.log" >&2; fail "the first of two releases at once failed"; }
held=
is_release "the first of two releases at once" "$race" "$tmp/new"

start_held_release
kill -KILL -- "-$held"
exec 8>&-
{ wait "$held"; } 2>/dev/null || true
held=
# The next release clears the work folders killed runs left, but not a folder that a link named like
# one leads to.
mkdir "$tmp/linked" && echo mine >"$tmp/linked/notes.txt"
ln -s "$tmp/linked" "$clone/build/release.linked"
QX_RELEASE_UNSIGNED=$tmp/programs timeout 60 "$clone/scripts/release" --out "$race" >"$tmp/release.log" 2>&1 ||
  { cat "$tmp/release.log" >&2; fail "a release after a killed one failed"; }
[ -f "$tmp/linked/notes.txt" ] || fail "a release emptied the folder that a link under build/ leads to"
rm "$clone/build/release.linked"
no_work_folder "a release after a killed one" "$clone"
is_release "a release after a killed one" "$race" "$tmp/new"
echo "two releases at once checked"
