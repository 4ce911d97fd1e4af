#!/usr/bin/env bash
# The end-to-end test right after a Wine command without a display in its prefix, as README's
# walk-through runs its commands before its update: Wine's desktop process that the command started
# stays up a few seconds after it, and while it is up no program with a display can make a window in
# that prefix.
# Usage: after_wine_without_display.sh ARGUMENT...: those of updater_e2e_wine.sh (the 64-bit loader),
# whose prefix, made once, the command runs in.
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
source "$here/scripts/lib/wine.sh"
state=$(realpath -m "$6")
log=$(mktemp)
trap 'rm -f "$log"' EXIT
qx_make_wine_state "$state" >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
# Wine's output goes nowhere: its background processes would hold a pipe of CTest's open.
env -u DISPLAY WINEPREFIX="$state/prefix" WINEDEBUG=-all "$QX_WINE64" cmd /c ver </dev/null >/dev/null 2>&1
"$here/tests/e2e/windows/updater_e2e_wine.sh" "$@"
