# Shared by scripts/demo and the end-to-end test: a sample game in a Wine prefix, and a private X
# server driven with xdotool.

# qx_make_prefix DIR OLD_FILE: a prefix with the game's registry value and an older data file.
qx_make_prefix() {
  local prefix=$1 old=$2
  rm -rf "$prefix"
  mkdir -p "$prefix/drive_c/Games/Quenvale" "$prefix/dosdevices"
  ln -s ../drive_c "$prefix/dosdevices/c:"
  cat > "$prefix/user.reg" <<'REG'
WINE REGISTRY Version 2
;; All keys relative to REGISTRY\\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Software\\Brenvik] 1797312767
#time=1dd8c55b7ead58a
@=""

[Software\\Brenvik\\Quenvale] 1797312772
#time=1dd8c55ba91d1ee
@=""
"GameDir"="C:\\Games\\Quenvale\\"
REG
  cp "$old" "$prefix/drive_c/Games/Quenvale/qx_scr2.mbl"
}

# qx_sample_game WORK SAMPLE_DATA: the end-to-end tests' game, under WORK: WINEPREFIX and a private
# XDG_RUNTIME_DIR (for the single-instance lock) exported, the first 5,000 bytes of SAMPLE_DATA as the
# older data file (also in WORK/old), and `target` set to the game's data file.
qx_sample_game() {
  export WINEPREFIX=$1/prefix XDG_RUNTIME_DIR=$1/run
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
  head -c 5000 "$2" >"$1/old"
  qx_make_prefix "$WINEPREFIX" "$1/old"
  target=$WINEPREFIX/drive_c/Games/Quenvale/qx_scr2.mbl
}

# qx_start_xvfb: starts a private X server and exports DISPLAY; qx_stop_xvfb ends it. The server must
# not reset when its last client leaves: a program started in that moment could not connect. It writes
# to no descriptor of the caller's: one left running by a caller killed outright would hold a pipe of
# CTest's open.
qx_start_xvfb() {
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" </dev/null >/dev/null 2>&1 &
  QX_XVFB_PID=$!
  local number
  read -r number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$number"
}

qx_stop_xvfb() {
  [ -n "${QX_XVFB_PID:-}" ] && kill "$QX_XVFB_PID" 2>/dev/null && wait "$QX_XVFB_PID" 2>/dev/null
  QX_XVFB_PID=
}

# qx_wait_window PID TITLE: prints the id of the visible window whose title is exactly TITLE, which
# the process PID is to show; gives up at once when that process has ended. The title is the one a
# window manager shows (_NET_WM_NAME, in UTF-8), read by getwindowname: `search --name` matches
# WM_NAME, which a program started in the C locale fills with something else.
qx_wait_window() {
  local id end=$((SECONDS + 10))
  while [ "$SECONDS" -lt "$end" ]; do
    for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
      if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$2" ]; then echo "$id"; return 0; fi
    done
    kill -0 "$1" 2>/dev/null || { echo "the program ended before a window titled '$2' appeared" >&2; return 1; }
    sleep 0.1
  done
  echo "no window titled '$2' appeared in 10 s" >&2
  return 1
}

# qx_click WINDOW X Y: a left click at client position (X, Y) of WINDOW.
qx_click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# qx_report_after_start PID: presses the start button of the window of PID, closes the error report
# that follows with Return, and ends PID: after a report the window stays, its buttons greyed, for the
# user to close.
qx_report_after_start() {
  local window report
  window=$(qx_wait_window "$1" "アップデーター")
  qx_click "$window" 64 232
  report=$(qx_wait_window "$1" "Qxupdate")
  qx_press_return "$report"
  kill "$1"
  wait "$1" || true
}

# qx_done_after_start PID: presses the start button of the window of PID, closes the box "情報" that
# says the update is done with Return, and waits for PID to end: its exit code is PID's.
qx_done_after_start() {
  local window dialog
  window=$(qx_wait_window "$1" "アップデーター") || return 1
  qx_click "$window" 64 232
  dialog=$(qx_wait_window "$1" "情報") || return 1
  qx_press_return "$dialog"
  wait "$1"
}

# qx_press_key WINDOW KEY: KEY (xdotool's name, e.g. alt+F4) to the focused control of WINDOW (without
# a window manager the keyboard focus follows the pointer, so the pointer goes there first).
qx_press_key() {
  local w h
  eval "$(xdotool getwindowgeometry --shell "$1")"
  w=$WIDTH h=$HEIGHT
  xdotool mousemove --window "$1" $((w / 2)) $((h / 2))
  xdotool key --clearmodifiers "$2"
}

# qx_press_return WINDOW: Return to the focused control of WINDOW.
qx_press_return() {
  qx_press_key "$1" Return
}
