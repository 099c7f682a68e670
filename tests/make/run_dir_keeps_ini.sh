#!/usr/bin/env bash
# "make run" seeds its working directory from site/: the pages afresh each
# time, the ini only when there is none, so an operator's edited ini stays.
set -u
source=$1
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

make -s -C "$source" run-dir RUN_DIR="$run" >/dev/null || fail "make run-dir"
cmp -s "$source/site/tolvann2.ini" "$run/tolvann2.ini" || fail "the first run has no copy of the ini"
test -f "$run/htdocs/logon.html" || fail "the first run has no pages"

printf '[general]\nname = edited\n' >>"$run/tolvann2.ini"
edited=$(cat "$run/tolvann2.ini")
echo stale >"$run/htdocs/logon.html"
make -s -C "$source" run-dir RUN_DIR="$run" >/dev/null || fail "make run-dir again"
test "$(cat "$run/tolvann2.ini")" = "$edited" || fail "the edited ini was overwritten"
cmp -s "$source/site/htdocs/logon.html" "$run/htdocs/logon.html" || fail "the pages were not refreshed"
echo "ok: the edited ini stays, the pages are refreshed"
