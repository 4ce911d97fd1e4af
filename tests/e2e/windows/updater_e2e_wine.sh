#!/usr/bin/env bash
# qxupdate.exe as a player runs it: under Wine on a private X server, in a prefix made by wineboot,
# the game directory written by Wine's own `reg add`, the window driven with xdotool. Under a Japanese
# locale (code page 932): the update, a second copy refused, no game directory, a game directory with
# "ソ" (whose second Shift-JIS byte is "\"), a target held open by another program and a read-only
# target. Under C.UTF-8 (code page 1252) the update once more, into the Japanese directory.
# Usage: updater_e2e_wine.sh WINE QXUPDATE_EXE HELPER_EXE SAMPLE_DATA STATE_DIR [SCENARIO...]
# WINE is the loader of QXUPDATE_EXE: wine64, or Wine's 32-bit loader for the 32-bit build. The helper
# (64-bit) and Wine's own tools run under wine64. The scenarios are the functions named at the end;
# without SCENARIO, all of them.
# STATE_DIR keeps the prefix and the locale between runs (made once) and the screenshots of the last run.
set -euo pipefail
wine=$1 qxupdate=$2 helper=$3 sample=$4 state=$(realpath -m "$5")
shift 5
here=$(cd "$(dirname "$0")/../../.." && pwd)
source "$here/scripts/lib/xsession.sh"
source "$here/scripts/lib/wine.sh"

# Seconds for a window to show, and the prefix: the 32-bit program gets one with both halves, as a
# player's. Where the kernel runs no 32-bit program, the 32-bit loader runs emulated and the updater
# takes about a minute to show its window, several on a busy machine.
if [ "$wine" = "$QX_WINE64" ]; then
    patience=10 boot=()
else
    patience=600 boot=(--with-32-bit)
fi
# Wine takes its code page from the locale, which this machine need not have installed: a Japanese
# one of our own, through LOCPATH (bash itself does not look there, and would warn).
export WINEDEBUG=-all WINEPREFIX=$state/prefix LOCPATH=$state/locale
export LC_ALL=ja_JP.UTF-8 2>/dev/null
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; qx_stop_xvfb; rm -rf "$work"' EXIT
# Wine's output goes to a file: its background processes would hold a pipe of CTest's open.
log=$work/wine.log
run_wine() { "$QX_WINE64" "$@" </dev/null >>"$log" 2>&1; }
fail() {
    echo "$*" >&2
    echo "--- Wine's output:" >&2
    tail -n 20 "$log" >&2
    exit 1
}

# The locale and the prefix (with the font substitutes for Japanese) are made once and kept; `ready`
# is written last, so a making cut short is made again.
if [ ! -f "$state/ready" ]; then
    rm -rf "$state"
    mkdir -p "$state/locale"
    localedef -i ja_JP -f UTF-8 "$state/locale/ja_JP.UTF-8" >>"$log" 2>&1 || [ -f "$state/locale/ja_JP.UTF-8/LC_CTYPE" ] ||
        fail "localedef could not make the ja_JP.UTF-8 locale (its sources come with the package locales)"
    qx_boot_wine_prefix "${boot[@]}" </dev/null >>"$log" 2>&1
    wineserver -k || true
    touch "$state/ready"
fi

# One wineserver and one small program for the whole run: without a window manager, Wine's desktop
# process ends a moment after the last program, and a program started meanwhile is slow to show.
wineserver -p </dev/null >>"$log" 2>&1 || true
qx_start_xvfb
"$QX_WINE64" "$helper" keep </dev/null >>"$log" 2>&1 &

game=$WINEPREFIX/drive_c/Games/Quenvale
japanese_game=$WINEPREFIX/drive_c/ゲーム/ソフト
rm -rf "$WINEPREFIX/drive_c/Games" "$WINEPREFIX/drive_c/ゲーム"
mkdir -p "$game" "$japanese_game"
head -c 5000 "$sample" >"$work/old"

set_game_dir() { run_wine reg add 'HKCU\Software\Brenvik\Quenvale' /v GameDir /d "$1" /f; }

# start_updater: runs qxupdate.exe in the background, its process in $updater.
start_updater() {
    "$wine" "$qxupdate" </dev/null >>"$log" 2>&1 &
    updater=$!
}

# updater_window TITLE: the visible window of this run's updater titled TITLE. By process: a window of
# the run before can still be on the screen.
updater_window() {
    local id
    for _ in $(seq $((patience * 10))); do
        id=$(xdotool search --all --onlyvisible --pid "$updater" --name "^$1\$" 2>/dev/null | head -n 1) || true
        if [ -n "$id" ]; then echo "$id"; return 0; fi
        sleep 0.1
    done
    fail "no window titled '$1' appeared"
}

# expect_exit CODE: waits for the updater to end with CODE.
expect_exit() {
    local status=0
    wait "$updater" || status=$?
    [ "$status" -eq "$1" ] || fail "the updater ended with $status, not $1"
}

# box_text TITLE: the texts of the controls of the box titled TITLE, as another program reads them.
box_text() {
    "$QX_WINE64" "$helper" text "$1" </dev/null 2>>"$log" >"$work/text" || fail "no box titled '$1' to read"
    cat "$work/text"
}

# banner_pixels NAME: the banner's pixels in the screenshot NAME.png, 8-bit RGB.
banner_pixels() { convert "$state/$1.png" -crop 593x193+8+8 +repage -depth 8 rgb:-; }

# check_banner WINDOW NAME: the window's caption, and the banner's pixels in a screenshot kept as
# NAME.png: row r of the 193 is pure blue of ((193 - r) * 255) / 193 wherever there is no text, and
# the five lines are white (smoothed edges blend white with the row's blue). Without a window manager
# the window's X window is its client area, where the image lies at (8, 8).
check_banner() {
    local window=$1 shot=$state/$2.png
    [ "$(xprop -id "$window" _NET_WM_NAME)" = '_NET_WM_NAME(UTF8_STRING) = "アップデーター"' ] ||
        fail "the window's caption is $(xprop -id "$window" _NET_WM_NAME)"
    sleep 0.3
    import -window "$window" "$shot"
    local verdict
    verdict=$(banner_pixels "$2" | od -An -v -tu1 -w3 | awk '
        BEGIN { split("10 50 70 95 130", tops, " ") }
        function line(x, y,   i) {
            for (i in tops) if (y >= tops[i] && y < tops[i] + 16 && x >= 10) return i
            return 0
        }
        {
            x = (NR - 1) % 593; y = int((NR - 1) / 593); blue = int((193 - y) * 255 / 193)
            if ($1 == 0 && $2 == 0 && $3 == blue) next
            if ($1 == $2 && $1 > 0 && $3 >= blue && $3 >= $1 && line(x, y)) {
                if ($1 == 255 && $3 == 255) white[line(x, y)]++
                next
            }
            print "pixel (" x ", " y ") is (" $1 ", " $2 ", " $3 "), not the blue " blue " of its row"
            wrong = 1; exit
        }
        END {
            if (wrong) exit
            if (NR != 593 * 193) print "the banner has " NR " pixels"
            for (i in tops) if (white[i] < 100) print "the line at y = " tops[i] " has no white text"
        }') || true
    [ -z "$verdict" ] || fail "banner: $verdict (screenshot $shot)"
}

# update DIRECTORY TARGET_FILE SHOT: the whole update as the player sees it, into DIRECTORY.
update() {
    set_game_dir "$1"
    cp "$work/old" "$2"
    start_updater
    local window
    window=$(updater_window "アップデーター")
    check_banner "$window" "$3"
    qx_click "$window" 64 232          # the start button, client (8, 216) sized 113x33
    qx_press_return "$(updater_window "情報")"
    expect_exit 0
    cmp -s "$2" "$sample" || fail "the data file in $1 is not the unpacked payload"
    [ "$(ls -A "$(dirname "$2")")" = qx_scr2.mbl ] || fail "files left beside the data file in $1"
}

# refused MESSAGE: the update of the game directory is refused with MESSAGE in the standard report;
# the window stays, the player closes it, and the data file keeps its content.
refused() {
    start_updater
    local window
    window=$(updater_window "アップデーター")
    qx_click "$window" 64 232
    local report
    report=$(updater_window "Qxupdate")
    box_text Qxupdate | grep -qF "$1" || fail "the report reads '$(cat "$work/text")', without '$1'"
    qx_press_return "$report"
    qx_press_key "$window" alt+F4
    expect_exit 0
    cmp -s "$game/qx_scr2.mbl" "$work/old" || fail "a refused update changed the data file"
    [ "$(ls -A "$game")" = qx_scr2.mbl ] || fail "files left beside the data file"
}

# The scenarios. Each one sets the game directory it needs.

# The update; a second copy started meanwhile ends at once with 1 and changes nothing.
update_with_second_copy() {
    set_game_dir 'C:\Games\Quenvale\'
    cp "$work/old" "$game/qx_scr2.mbl"
    start_updater
    local first=$updater window
    window=$(updater_window "アップデーター")
    check_banner "$window" updater-cp932
    start_updater
    expect_exit 1
    updater=$first
    kill -0 "$first" || fail "the first copy did not survive the second start"
    cmp -s "$game/qx_scr2.mbl" "$work/old" || fail "the data file changed before the start button"
    qx_click "$window" 64 232
    qx_press_return "$(updater_window "情報")"
    expect_exit 0
    cmp -s "$game/qx_scr2.mbl" "$sample" || fail "the data file is not the unpacked payload"
}

# No game directory: only the box "中止", nothing written, and the key Software\Brenvik made anew.
no_game_dir() {
    run_wine reg delete 'HKCU\Software\Brenvik' /f
    find "$WINEPREFIX/drive_c/Games" "$WINEPREFIX/drive_c/ゲーム" -printf '%p %s %T@\n' >"$work/before"
    start_updater
    local box
    box=$(updater_window "中止")
    [ -z "$(xdotool search --all --onlyvisible --pid "$updater" --name "^アップデーター\$")" ] ||
        fail "the window showed without a game directory"
    box_text "中止" | grep -qxF "ゲーム本体が正常にインストールされていません。" || fail "the box reads '$(cat "$work/text")'"
    qx_press_return "$box"
    expect_exit 0
    find "$WINEPREFIX/drive_c/Games" "$WINEPREFIX/drive_c/ゲーム" -printf '%p %s %T@\n' | cmp -s - "$work/before" ||
        fail "files changed without a game directory"
    run_wine reg query 'HKCU\Software\Brenvik' || fail "the key Software\\Brenvik was not made"
}

japanese_dir() {
    update 'C:\ゲーム\ソフト\' "$japanese_game/qx_scr2.mbl" updater-cp932-japanese-dir
}

# A target that another program holds open, shared with nobody.
held_target() {
    set_game_dir 'C:\Games\Quenvale\'
    cp "$work/old" "$game/qx_scr2.mbl"
    "$QX_WINE64" "$helper" hold 'C:\Games\Quenvale\qx_scr2.mbl' </dev/null >"$work/held" 2>>"$log" &
    for _ in $(seq 100); do grep -q held "$work/held" && break; sleep 0.1; done
    grep -q held "$work/held" || fail "the helper could not hold the data file"
    refused "別のプログラムがこのファイルを使用しているため、アクセスできません。"
    run_wine "$helper" release
}

read_only_target() {
    set_game_dir 'C:\Games\Quenvale\'
    cp "$work/old" "$game/qx_scr2.mbl"
    run_wine attrib +r 'C:\Games\Quenvale\qx_scr2.mbl'
    refused "アクセスが拒否されました。"
    run_wine attrib -r 'C:\Games\Quenvale\qx_scr2.mbl'
}

# Code page 1252: the texts and the Japanese directory must not depend on the system's code page.
# Its banner is compared with the one update_with_second_copy saved under code page 932.
code_page_1252() {
    LC_ALL=C.UTF-8 update 'C:\ゲーム\ソフト\' "$japanese_game/qx_scr2.mbl" updater-cp1252-japanese-dir
    # The same picture as under code page 932: a face without Japanese characters would show boxes.
    banner_pixels updater-cp1252-japanese-dir | cmp -s - <(banner_pixels updater-cp932) ||
        fail "the banner under code page 1252 differs from the one under 932"
}

# The scenarios in the order they run: all of them, or those the arguments name.
scenarios=(update_with_second_copy no_game_dir japanese_dir held_target read_only_target code_page_1252)
[ $# -eq 0 ] || scenarios=("$@")
for scenario in "${scenarios[@]}"; do
    "$scenario"
done
