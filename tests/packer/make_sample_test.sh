#!/usr/bin/env bash
# make_sample.py takes an output name only: --help prints its usage and writes nothing, a name that
# looks like an option or a second name is refused with nothing written, and a name gets the sample,
# byte for byte resources/qx_scr2.mbl.
# Usage: make_sample_test.sh MAKE_SAMPLE_PY SAMPLE_DATA
set -euo pipefail
script=$(realpath "$1") sample=$(realpath "$2")
base=${TEST_TMPDIR:-${TMPDIR:-/tmp}}
mkdir -p "$base"
work=$(mktemp -d "$base/make_sample.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() {
    echo "make_sample.py: $*" >&2
    exit 1
}

python3 "$script" --help >help || fail "--help fails"
grep -q '^usage: ' help || fail "--help prints no usage"
rm help
for wrong in "-o made.mbl" "--out made.mbl" "one.mbl two.mbl"; do
    # shellcheck disable=SC2086 # each row is its words
    if python3 "$script" $wrong 2>/dev/null; then fail "'$wrong' is taken"; fi
done
[ -z "$(ls -A)" ] || fail "a refused command line wrote $(ls -A)"
python3 "$script" made.mbl
cmp -s made.mbl "$sample" || fail "made.mbl is not resources/qx_scr2.mbl"
