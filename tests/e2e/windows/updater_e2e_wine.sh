#!/usr/bin/env bash
# qxupdate.exe as a player runs it: under Wine on a private X server, in a prefix made by wineboot,
# the game directory written by Wine's own `reg add`, the window driven with xdotool. Under a Japanese
# locale (code page 932): the update, a second copy refused, no game directory, a game directory with
# "ソ" (whose second Shift-JIS byte is "\"), a target held open by another program, a read-only
# target, links at the target, a linked game folder, a game directory that names no folder by itself,
# and a library planted beside the program; the banner's text read as a player's tools read the
# window, and the update started with Space. Under C.UTF-8 (code page 1252) the update once more, into
# the Japanese directory.
# Usage: updater_e2e_wine.sh WINE QXUPDATE_EXE HELPER_EXE PLANTED_DLL SAMPLE_DATA STATE_DIR [SCENARIO...]
# WINE is the loader of QXUPDATE_EXE: wine64, or Wine's 32-bit loader for the 32-bit build. The helper
# and the planted library (64-bit) and Wine's own tools run under wine64. The scenarios are the
# functions named at the end; without SCENARIO, all of them.
# STATE_DIR keeps the prefix and the locale between runs (made once) and the screenshots of the last run.
set -euo pipefail
wine=$1 qxupdate=$2 helper=$3 planted=$4 sample=$5 state=$(realpath -m "$6")
shift 6
here=$(cd "$(dirname "$0")/../../.." && pwd)
source "$here/scripts/lib/xsession.sh"
source "$here/scripts/lib/wine.sh"

# Seconds for a window to show, and the prefix: the 32-bit program gets one with both halves, as a
# player's. Where the kernel runs no 32-bit program, the 32-bit loader runs emulated and the updater
# takes about a minute to show its window, several on a busy machine. The wait ends as soon as the
# updater has ended.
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
# What the test started ends with it, however it ends: Wine's processes with their server, then the
# test's own (the X server among them). Each step runs whatever the one before gave: under set -e a
# failing one (wineserver -k finds no server once the updater has ended) would end the trap, and leave
# the X server running.
trap 'set +e; wineserver -k 2>/dev/null; wineserver -w; kill $(jobs -p) 2>/dev/null; qx_stop_xvfb; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
# Wine's output goes to a file: its background processes would hold a pipe of CTest's open.
log=$work/wine.log
run_wine() { "$QX_WINE64" "$@" </dev/null >>"$log" 2>&1; }
# fail MESSAGE: ends the test, also from a subshell (a command substitution, a pipeline): there exit
# would end the subshell alone, and the test would go on.
fail() {
    echo "$*" >&2
    echo "--- Wine's output:" >&2
    tail -n 20 "$log" >&2
    [ "$BASHPID" -eq $$ ] || kill -TERM $$
    exit 1
}

# The locale and the prefix (with the font substitutes for Japanese) are made once and kept.
qx_make_wine_state "$state" "${boot[@]}" >>"$log" 2>&1 || fail "cannot make the prefix and the locale in $state"

# What still runs in the prefix ends first: Wine's desktop process that a caller's commands without a
# display started (README's walk-through) stays up a few seconds after them, and while it is up no
# window can be made in the prefix; a run cut short may have left its server.
wineserver -k 2>/dev/null || true
# One wineserver and one small program for the whole run: without a window manager, Wine's desktop
# process ends a moment after the last program, and a program started meanwhile is slow to show.
wineserver -p </dev/null >>"$log" 2>&1 || true
qx_start_xvfb
"$QX_WINE64" "$helper" keep </dev/null >>"$log" 2>&1 &

game=$WINEPREFIX/drive_c/Games/Quenvale
japanese_game=$WINEPREFIX/drive_c/ゲーム/ソフト
# Where links at the target lead.
elsewhere=$WINEPREFIX/drive_c/Elsewhere
rm -rf "$WINEPREFIX/drive_c/Games" "$WINEPREFIX/drive_c/ゲーム" "$elsewhere"
mkdir -p "$game" "$japanese_game" "$elsewhere"
head -c 5000 "$sample" >"$work/old"

set_game_dir() { run_wine reg add 'HKCU\Software\Brenvik\Quenvale' /v GameDir /d "$1" /f; }

# start_updater: runs qxupdate.exe (or the copy in $updater_copy) in the background, its process in
# $updater.
start_updater() {
    "$wine" "${updater_copy:-$qxupdate}" </dev/null >>"$log" 2>&1 &
    updater=$!
}

# updater_window TITLE: sets window to the visible window of this run's updater titled TITLE. By
# process: a window of the run before can still be on the screen. Not in a subshell, where the
# updater's exit code could not be had.
updater_window() {
    local end=$((SECONDS + patience)) status=0
    while [ "$SECONDS" -lt "$end" ]; do
        window=$(xdotool search --all --onlyvisible --pid "$updater" --name "^$1\$" 2>/dev/null | head -n 1) || true
        [ -z "$window" ] || return 0
        if ! kill -0 "$updater" 2>/dev/null; then
            wait "$updater" || status=$?
            fail "the updater ended, with exit code $status, before a window titled '$1' appeared"
        fi
        sleep 0.1
    done
    fail "no window titled '$1' appeared in $patience s, and the updater still runs"
}

# box_window TITLE: updater_window for a box, whose text the player must be able to read: in a
# screenshot of its text, kept as box-TITLE.png, no one column of a line's pixels makes up a quarter of
# the line's columns with ink, as the inside of the hollow square that stands for each character the
# font lacks does (also where a report names a path in Latin letters, and the squares touch). Taken
# again until then (a box just shown may not be drawn yet), for a quarter of the patience.
box_window() {
    updater_window "$1"
    local place shot=$state/box-$1.png verdict end=$((SECONDS + patience / 4))
    place=$("$QX_WINE64" "$helper" textline "$1" </dev/null 2>>"$log") || fail "no box titled '$1' to see"
    while :; do
        import -window root -crop "$place" +repage "$shot"
        verdict=$(glyph_verdict "$shot")
        [ -n "$verdict" ] && [ "$SECONDS" -lt "$end" ] || break
        sleep 0.2
    done
    [ -z "$verdict" ] || fail "the text of the box '$1' is not readable: $verdict (screenshot $shot)"
}

# glyph_verdict SHOT: what makes the text in SHOT unreadable, or nothing. The lines are the runs of
# rows with ink.
glyph_verdict() {
    convert "$1" -colorspace gray -threshold 50% -compress none pbm:- | awk '
        NR == 1 || /^#/ { next }
        !width { width = $1; height = $2; next }
        { gsub(/[^01]/, ""); pixels = pixels $0 }
        END {
            for (y = 0; y <= height; y++) {
                if (y < height && substr(pixels, y * width + 1, width) ~ /1/) {
                    if (top == "") top = y
                    continue
                }
                if (top == "") continue
                for (x = 0; x < width; x++) {
                    column = ""
                    for (row = top; row < y; row++) column = column substr(pixels, row * width + x + 1, 1)
                    if (column !~ /1/) continue
                    inked++
                    if (++count[column] > most) most = count[column]
                }
                top = ""
            }
            if (inked < 10 || 4 * most > inked) print inked " columns with ink, " most " of them alike"
        }'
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
    updater_window "アップデーター"
    check_banner "$window" "$3"
    qx_press_key "$window" space       # the start button has the focus
    box_window "情報"
    qx_press_return "$window"
    expect_exit 0
    cmp -s "$2" "$sample" || fail "the data file in $1 is not the unpacked payload"
    [ "$(ls -A "$(dirname "$2")")" = qx_scr2.mbl ] || fail "files left beside the data file in $1"
}

# folders_state: the names, kinds, link targets and contents of what the tests put on drive C:.
folders_state() {
    find "$WINEPREFIX/drive_c/Games" "$elsewhere" -printf '%p %y %l\n' | sort
    find "$WINEPREFIX/drive_c/Games" "$elsewhere" -type f -exec sha256sum {} + | sort
}

# refused MESSAGE: the update of the game directory is refused with MESSAGE in the standard report;
# the window stays, the player closes it, and the data file (or the file a link there names) keeps
# its content, and nothing beside it changes.
refused() {
    folders_state >"$work/before"
    start_updater
    local window main
    updater_window "アップデーター"
    main=$window
    qx_click "$main" 64 232
    box_window "Qxupdate"
    box_text Qxupdate | grep -qF "$1" || fail "the report reads '$(cat "$work/text")', without '$1'"
    qx_press_return "$window"
    qx_press_key "$main" alt+F4
    expect_exit 0
    cmp -s "$game/qx_scr2.mbl" "$work/old" || fail "a refused update changed the data file"
    folders_state | cmp -s - "$work/before" || fail "a refused update changed the game folder"
}

# The scenarios. Each one sets the game directory it needs.

# The update; a second copy started meanwhile ends at once with 1 and changes nothing.
update_with_second_copy() {
    set_game_dir 'C:\Games\Quenvale\'
    cp "$work/old" "$game/qx_scr2.mbl"
    start_updater
    local first=$updater window main
    updater_window "アップデーター"
    main=$window
    check_banner "$main" updater-cp932
    # The banner's text, as the player's tools read the window: the image's window carries the five
    # lines, in order, before the captions of the two buttons.
    box_text "アップデーター" | diff - <(printf '%s\n' "『Quenvale』をお買い求めいただき、まことにありがとうございます。" \
        "このたびは、製品の不具合により、お客様各位に多大なご迷惑を" "おかけしましたこと、深くお詫び申し上げます。" \
        "本プログラムは製品の不具合を修正するものです。" "[アップデート開始] ボタンで自動的にアップデートを開始します。" \
        "アップデート開始" "終了") >&2 || fail "the window's controls do not carry the banner's five lines"
    start_updater
    expect_exit 1
    updater=$first
    kill -0 "$first" || fail "the first copy did not survive the second start"
    cmp -s "$game/qx_scr2.mbl" "$work/old" || fail "the data file changed before the start button"
    qx_click "$main" 64 232
    box_window "情報"
    qx_press_return "$window"
    expect_exit 0
    cmp -s "$game/qx_scr2.mbl" "$sample" || fail "the data file is not the unpacked payload"
}

# not_installed: only the box "中止", and nothing written in the game folders or in the folder the
# updater was started in, which holds a folder Games\Quenvale of its own.
not_installed() {
    local started_in=$work/downloads
    mkdir -p "$started_in/Games/Quenvale"
    find "$WINEPREFIX/drive_c/Games" "$WINEPREFIX/drive_c/ゲーム" "$started_in" -printf '%p %s %T@\n' >"$work/before"
    cd "$started_in"
    start_updater
    cd - >/dev/null
    local window
    box_window "中止"
    [ -z "$(xdotool search --all --onlyvisible --pid "$updater" --name "^アップデーター\$")" ] ||
        fail "the window showed without a game directory"
    box_text "中止" | grep -qxF "ゲーム本体が正常にインストールされていません。" || fail "the box reads '$(cat "$work/text")'"
    qx_press_return "$window"
    expect_exit 0
    find "$WINEPREFIX/drive_c/Games" "$WINEPREFIX/drive_c/ゲーム" "$started_in" -printf '%p %s %T@\n' |
        cmp -s - "$work/before" || fail "files changed without a game directory"
    rm -rf "$started_in"
}

# No game directory, and the key Software\Brenvik made anew.
no_game_dir() {
    run_wine reg delete 'HKCU\Software\Brenvik' /f
    not_installed
    run_wine reg query 'HKCU\Software\Brenvik' || fail "the key Software\\Brenvik was not made"
}

# A game directory that names no folder by itself: relative, or behind an unexpanded variable.
game_dir_not_absolute() {
    set_game_dir 'Games\Quenvale\'
    not_installed
    run_wine reg add 'HKCU\Software\Brenvik\Quenvale' /v GameDir /t REG_EXPAND_SZ /d '%SystemDrive%\Games\Quenvale\' /f
    not_installed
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

# A link at the target is not followed, whether it leads out of the game folder or within it: the
# link and the file it names stay as they were.
links_at_target() {
    set_game_dir 'C:\Games\Quenvale\'
    local named
    for named in "$elsewhere/victim.dat" "$game/other.mbl"; do
        rm -f "$game/qx_scr2.mbl"
        cp "$work/old" "$named"
        ln -s "$named" "$game/qx_scr2.mbl"
        refused "アクセスが拒否されました。"
        rm "$named"
    done
    rm "$game/qx_scr2.mbl"
}

# A game folder reached through a link is updated where the link leads; the link stays.
linked_game_folder() {
    mv "$game" "$elsewhere/Quenvale"
    ln -s "$elsewhere/Quenvale" "$game"
    update 'C:\Games\Quenvale\' "$game/qx_scr2.mbl" updater-linked-folder
    [ -L "$game" ] || fail "the linked game folder is no longer a link"
    rm "$game"
    mv "$elsewhere/Quenvale" "$game"
}

# A copy of the updater in a folder of downloads beside a planted msimg32.dll, which Wine's theme code
# loads on demand, and Wine told to prefer a library found beside the program: the whole update runs
# without loading it.
planted_library() {
    mkdir -p "$work/downloads"
    cp "$qxupdate" "$planted" "$work/downloads/"
    updater_copy=$work/downloads/$(basename "$qxupdate")
    WINEDLLOVERRIDES=msimg32=n,b update 'C:\Games\Quenvale\' "$game/qx_scr2.mbl" updater-planted-library
    [ ! -e "$work/downloads/planted-library-loaded" ] || fail "the updater loaded the library planted beside it"
    updater_copy=
    rm -rf "$work/downloads"
}

# Code page 1252: the texts and the Japanese directory must not depend on the system's code page.
# Its banner is compared with the one update_with_second_copy saved under code page 932.
code_page_1252() {
    LC_ALL=C.UTF-8 update 'C:\ゲーム\ソフト\' "$japanese_game/qx_scr2.mbl" updater-cp1252-japanese-dir
    # The same picture as under code page 932: a face without Japanese characters would show boxes.
    banner_pixels updater-cp1252-japanese-dir | cmp -s - <(banner_pixels updater-cp932) ||
        fail "the banner under code page 1252 differs from the one under 932"
}

# Code page 1252 in a prefix as wineboot makes it (boxes_without_substitutes.sh), where the system's
# message font has no Japanese glyphs: each box as the player sees it.
not_installed_cp1252() {
    set_game_dir 'Games\Quenvale\'
    LC_ALL=C.UTF-8 not_installed
}
boxes_cp1252() {
    not_installed_cp1252
    LC_ALL=C.UTF-8 read_only_target
    LC_ALL=C.UTF-8 update 'C:\ゲーム\ソフト\' "$japanese_game/qx_scr2.mbl" updater-cp1252-without-substitutes
}

# The scenarios in the order they run: all of them, or those the arguments name.
scenarios=(update_with_second_copy no_game_dir game_dir_not_absolute japanese_dir held_target read_only_target
    links_at_target linked_game_folder planted_library code_page_1252)
[ $# -eq 0 ] || scenarios=("$@")
for scenario in "${scenarios[@]}"; do
    "$scenario"
done
