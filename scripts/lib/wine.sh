# Shared by scripts/demo, the end-to-end test of qxupdate.exe and bench/startup_windows: Wine's
# 64-bit loader and a prefix made for the updater.

QX_WINE64=/usr/lib/wine/wine64

# qx_boot_wine_prefix: completes the prefix $WINEPREFIX with wineboot and gives it the font
# substitutes that Japanese needs. Only for prefixes of our own: a user's prefix is never changed.
# Wine's output goes where the caller sends it (a file: its background processes would hold a pipe).
qx_boot_wine_prefix() {
  "$QX_WINE64" wineboot -i
  local face
  # Wine reads its command line in the locale's encoding: UTF-8 for the Japanese name.
  for face in "MS Shell Dlg" "ＭＳ Ｐゴシック"; do
    LC_ALL=C.UTF-8 "$QX_WINE64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v "$face" /d IPAPGothic /f
  done
}
