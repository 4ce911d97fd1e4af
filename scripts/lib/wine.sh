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
