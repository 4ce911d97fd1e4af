#!/bin/sh
# on-xvfb.sh COMMAND...: runs COMMAND on a private X server and ends the server after it, also when
# the script is stopped. The command's output goes through a file: Wine's background processes would
# hold a pipe open.
set -u
. "$(dirname "$0")/../../scripts/lib/xsession.sh"
log=$(mktemp)
trap 'qx_stop_xvfb; rm -f "$log"' EXIT
trap 'exit 1' INT TERM
qx_start_xvfb
"$@" >"$log" 2>&1
code=$?
cat "$log"
exit $code
