#!/bin/sh
# on-xvfb.sh COMMAND...: runs COMMAND on a private X server and ends the server after it. The
# command's output goes through a file: Wine's background processes would hold a pipe open.
set -u
. "$(dirname "$0")/../../scripts/lib/xsession.sh"
log=$(mktemp)
qx_start_xvfb
"$@" >"$log" 2>&1
code=$?
qx_stop_xvfb
cat "$log"
rm -f "$log"
exit $code
