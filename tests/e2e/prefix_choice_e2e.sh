#!/usr/bin/env bash
# The real Linux updater started as a player starts it, without WINEPREFIX, each case in a home of its
# own whose launchers' prefixes are Wine's ~/.wine and Bottles' bottles, their user.reg files saved by
# Wine itself: two that hold the game (the choice box: Escape writes nothing, Down and Return update the
# second), one found twice (no box), one among prefixes without the game (no box, only it changes, a
# damaged record said on stderr),
# none (the refusal, a line on stderr for each prefix looked at, only ~/.wine gets the missing key), and
# a target that another process has open (refused, nothing written).
# Usage: prefix_choice_e2e.sh QXUPDATE SAMPLE_DATA WINE_USER_REGS
set -euo pipefail
qxupdate=$1 sample=$2 regs=$3
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/xsession.sh"

work=$(mktemp -d)
trap 'set +e; kill $(jobs -p) 2>/dev/null; qx_stop_xvfb; rm -rf "$work"' EXIT
unset WINEPREFIX XDG_DATA_HOME XDG_CONFIG_HOME
head -c 5000 "$sample" >"$work/old"
bottles=.local/share/bottles/bottles

# new_home NAME: a home of its own, made HOME, with a private XDG_RUNTIME_DIR.
new_home() {
  export HOME=$work/$1 XDG_RUNTIME_DIR=$work/$1-run
  mkdir -p "$HOME"
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
}

# game_prefix DIR REG: a prefix under HOME with the older data file in C:\Games\Quenvale\ and REG
# (of WINE_USER_REGS) as its user.reg.
game_prefix() {
  qx_make_prefix "$HOME/$1" "$work/old"
  cp "$regs/$2" "$HOME/$1/user.reg"
}

# bottle NAME REG: such a prefix kept by Bottles as the bottle NAME, with the bottle's own record.
bottle() {
  game_prefix "$bottles/$1" "$2"
  printf 'Name: %s\nPath: %s\nCustom_Path: false\nArch: win64\n' "$1" "$1" >"$HOME/$bottles/$1/bottle.yml"
}

# Every file under HOME with its sum.
snapshot() {
  (cd "$HOME" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}

# expect_status PID CODE WHAT
expect_status() {
  local status=0
  wait "$1" || status=$?
  [ "$status" -eq "$2" ] || { echo "$3: the updater ended with $status, not $2"; exit 1; }
}

# update PID WHAT: the start button in the window of PID, then the completion dialog's OK.
update() {
  qx_click "$(qx_wait_window "$1" "アップデーター")" 64 232
  qx_press_return "$(qx_wait_window "$1" "情報")"
  expect_status "$1" 0 "$2"
}

# expect_updated PREFIX WHAT: the game's file in PREFIX is the unpacked payload.
expect_updated() {
  cmp -s "$HOME/$1/drive_c/Games/Quenvale/qx_scr2.mbl" "$sample" || { echo "$2: $1 was not updated"; exit 1; }
}

# expect_untouched PREFIX WHAT: the game's file and user.reg in PREFIX as they were made.
expect_untouched() {
  cmp -s "$HOME/$1/drive_c/Games/Quenvale/qx_scr2.mbl" "$work/old" || { echo "$2: $1's data file changed"; exit 1; }
  cmp -s "$HOME/$1/user.reg" "$regs/$3" || { echo "$2: $1's user.reg changed"; exit 1; }
}

qx_start_xvfb

new_home two
game_prefix .wine reg-sz.reg
bottle Quenvale reg-sz.reg
before=$(snapshot)
"$qxupdate" &
pid=$!
qx_press_key "$(qx_wait_window "$pid" "インストール先の選択")" Escape
expect_status "$pid" 0 "Escape in the choice box"
[ "$(snapshot)" = "$before" ] || { echo "Escape in the choice box: files changed"; exit 1; }
"$qxupdate" &
pid=$!
box=$(qx_wait_window "$pid" "インストール先の選択")
qx_press_key "$box" Down
qx_press_key "$box" Return
update "$pid" "the second prefix chosen"
expect_updated "$bottles/Quenvale" "the second prefix chosen"
expect_untouched .wine "the second prefix chosen" reg-sz.reg

# ~/.wine is a link to the bottle: one prefix.
new_home twice
bottle Quenvale reg-sz.reg
ln -s "$HOME/$bottles/Quenvale" "$HOME/.wine"
"$qxupdate" &
update $! "one prefix found twice"
expect_updated .wine "one prefix found twice"

new_home one
game_prefix .wine key-missing.reg
bottle Other value-missing.reg
bottle Quenvale reg-sz.reg
# A record passed over is said on stderr, also when a prefix holds the game.
mkdir -p "$HOME/.local/share/lutris/games"
printf 'game:\n  prefix: relative/prefix\n' >"$HOME/.local/share/lutris/games/quenvale.yml"
"$qxupdate" 2>"$work/stderr" &
update $! "one prefix among others"
grep -q "^qxupdate: skipped .* (Lutris): " "$work/stderr" ||
  { echo "one prefix among others: stderr does not name the Lutris record passed over:"; cat "$work/stderr"; exit 1; }
expect_updated "$bottles/Quenvale" "one prefix among others"
expect_untouched .wine "one prefix among others" key-missing.reg
expect_untouched "$bottles/Other" "one prefix among others" value-missing.reg

# None: GameDir missing, the game's folder missing; ~/.wine, where the run then looks, gets the key.
new_home none
game_prefix .wine key-missing.reg
bottle Other value-missing.reg
bottle Gone reg-sz.reg
rm -r "$HOME/$bottles/Gone/drive_c/Games/Quenvale"
"$qxupdate" 2>"$work/stderr" &
pid=$!
qx_press_return "$(qx_wait_window "$pid" "中止")"
expect_status "$pid" 0 "no prefix holds the game"
for looked in ".wine (Wine)" "$bottles/Other (Bottles)" "$bottles/Gone (Bottles)"; do
  grep -q "^qxupdate: looked in $HOME/$looked: " "$work/stderr" ||
    { echo "no prefix holds the game: stderr does not name $looked:"; cat "$work/stderr"; exit 1; }
done
cmp -s "$HOME/$bottles/Other/user.reg" "$regs/value-missing.reg" && cmp -s "$HOME/$bottles/Gone/user.reg" "$regs/reg-sz.reg" ||
  { echo "no prefix holds the game: a bottle's user.reg changed"; exit 1; }
grep -q '^\[Software\\\\Brenvik\] ' "$HOME/.wine/user.reg" || { echo "no prefix holds the game: ~/.wine did not get the key"; exit 1; }

# The game running: its file open in another process, with no lock.
new_home held
bottle Quenvale reg-sz.reg
target=$HOME/$bottles/Quenvale/drive_c/Games/Quenvale/qx_scr2.mbl
sleep 60 <"$target" &
holder=$!
"$qxupdate" &
qx_report_after_start $!
kill "$holder"
expect_untouched "$bottles/Quenvale" "a target held open" reg-sz.reg
[ "$(ls -A "$(dirname "$target")")" = qx_scr2.mbl ] || { echo "a target held open: files left beside it"; exit 1; }
