# Shared by scripts/demo, the end-to-end test of qxupdate.exe and bench/startup_windows: Wine's
# 64-bit loader and a prefix made for the updater.

QX_WINE64=/usr/lib/wine/wine64

# qx_boot_wine_prefix [--with-32-bit]: completes the prefix $WINEPREFIX with wineboot and gives it the
# font substitutes that Japanese needs. Only for prefixes of our own: a user's prefix is never changed.
# Wine's output goes where the caller sends it (a file: its background processes would hold a pipe).
# The prefix gets its 32-bit half (wineboot's run of the 32-bit rundll32) only with --with-32-bit, for
# the 32-bit program: where the kernel runs no 32-bit program, each 32-bit process runs emulated and
# takes a minute or two only to start. Without it, a folder where that rundll32 would be makes its
# start fail at once, and wineboot goes on without it, as where Wine has no 32-bit loader.
qx_boot_wine_prefix() {
  [ "${1:-}" = --with-32-bit ] || mkdir -p "$WINEPREFIX/drive_c/windows/syswow64/rundll32.exe"
  "$QX_WINE64" wineboot -i
  local face
  # Wine reads its command line in the locale's encoding: UTF-8 for the Japanese name.
  for face in "MS Shell Dlg" "ＭＳ Ｐゴシック"; do
    LC_ALL=C.UTF-8 "$QX_WINE64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v "$face" /d IPAPGothic /f
  done
}

# qx_make_wine_state STATE [--with-32-bit]: makes, once, what the end-to-end runs under Wine keep in
# STATE between runs: the prefix STATE/prefix (qx_boot_wine_prefix) and a Japanese locale of our own,
# STATE/locale (the machine need not have it installed). STATE/ready is written last, so a making cut
# short is made again. Output goes where the caller sends it.
qx_make_wine_state() {
  local state=$1
  shift
  [ ! -f "$state/ready" ] || return 0
  rm -rf "$state"
  mkdir -p "$state/locale"
  localedef -i ja_JP -f UTF-8 "$state/locale/ja_JP.UTF-8" || [ -f "$state/locale/ja_JP.UTF-8/LC_CTYPE" ] ||
    { echo "localedef could not make the ja_JP.UTF-8 locale (its sources come with the package locales)"; return 1; }
  WINEPREFIX=$state/prefix qx_boot_wine_prefix "$@" </dev/null
  WINEPREFIX=$state/prefix wineserver -k || true
  touch "$state/ready"
}

# qx_wait_desktop_gone: waits until Wine's desktop process of the prefix $WINEPREFIX has ended, where
# its server stays (wineserver -p) and `wineserver -w` would wait for ever. Started by a program
# without a display, that process has none either and stays up a moment after the program; while it is
# up, no program with a display can make a window in the prefix.
qx_wait_desktop_gone() {
  local environ name up end=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$end" ]; do
    up=
    # By /proc itself: a minimal system has no pgrep.
    for environ in $(grep -lsxzF "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ); do
      read -r name 2>/dev/null <"${environ%/environ}/comm" && [ "$name" = explorer.exe ] && up=1
    done
    [ -z "$up" ] && return 0
    sleep 0.1
  done
  echo "Wine's desktop process in $WINEPREFIX did not end" >&2
  return 1
}
