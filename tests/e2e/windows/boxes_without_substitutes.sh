#!/usr/bin/env bash
# The end-to-end test in a prefix as a player's is, made by wineboot alone outside a Japanese locale: a
# copy of the test's prefix without the two font substitutes it gets for Japanese, and without the
# desktop's fonts that Wine chose when it first ran there under a Japanese locale (it chooses them
# anew), so that the boxes show what a player sees. Made once beside it (STATE_DIR-plain) and kept.
# Usage: boxes_without_substitutes.sh ARGUMENT...: those of updater_e2e_wine.sh, whose STATE_DIR is
# the one copied.
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
source "$here/scripts/lib/wine.sh"
state=$(realpath -m "$6")
plain=$state-plain
log=$(mktemp)
trap 'rm -f "$log"' EXIT
boot=()
[ "$1" = "$QX_WINE64" ] || boot=(--with-32-bit)
# Made as updater_e2e_wine.sh makes it, under its Japanese locale.
export LOCPATH=$state/locale
export LC_ALL=ja_JP.UTF-8 2>/dev/null
qx_make_wine_state "$state" "${boot[@]}" >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
if [ ! -f "$plain/ready" ]; then
    rm -rf "$plain" "$plain.new"
    # Wine's own files as hard links, which nothing changes in place (the test makes the game's folders
    # anew); the registry as copies, which Wine's server writes anew. Not the screenshots, which the
    # tests overwrite.
    mkdir "$plain.new"
    cp -al "$state/prefix" "$state/locale" "$plain.new/"
    rm "$plain.new/prefix/"{system,user,userdef}.reg
    cp "$state/prefix/userdef.reg" "$plain.new/prefix/"
    grep -vF -e '"MS Shell Dlg"=' -e '"\xff2d\xff33 \xff30\x30b4\x30b7\x30c3\x30af"=' "$state/prefix/system.reg" \
        >"$plain.new/prefix/system.reg"
    awk '/^\[Control Panel\\\\Desktop\\\\WindowMetrics\]/ { skip = 1 } skip && /^$/ { skip = 0 } !skip' \
        "$state/prefix/user.reg" >"$plain.new/prefix/user.reg"
    ! grep -qF '="IPAPGothic"' "$plain.new/prefix/system.reg" || { echo "a font substitute is left in $plain.new" >&2; exit 1; }
    ! grep -qF 'WindowMetrics]' "$plain.new/prefix/user.reg" || { echo "the desktop's fonts are left in $plain.new" >&2; exit 1; }
    touch "$plain.new/ready"
    mv "$plain.new" "$plain"
fi
arguments=("$@")
arguments[5]=$plain
"$here/tests/e2e/windows/updater_e2e_wine.sh" "${arguments[@]}"
