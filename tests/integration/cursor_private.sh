#!/usr/bin/env bash
# The private cursor through the probe: the status at start, two toggles on a
# desktop without the facility, each event equal to its reply, and the warning.
set -euo pipefail
probe=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/run

out=$("$probe" 2>"$tmp/stderr" <<'IN'
{"window":"main","cmd":"get_cursor_private_status","args":{}}
{"window":"main","cmd":"toggle_cursor_private","args":{}}
{"window":"main","cmd":"toggle_cursor_private","args":{}}
IN
)
echo "$out"
fail() { echo "FAIL: $*" >&2; exit 1; }
expect() { grep -qxF "$1" <<<"$out" || fail "missing line: $1"; }
unavailable='"error":"Private cursor control is unavailable on this macOS version"'
expect '{"id":1,"ok":{"supported":false,"enabled":false,"error":null,"revision":1}}'
for rev in 2 3; do
  status="{\"supported\":false,\"enabled\":false,$unavailable,\"revision\":$rev}"
  grep -qE "^\{\"id\":[23],\"ok\":$(sed 's/[]{}[]/\\&/g' <<<"$status")\}$" <<<"$out" || fail "no reply with revision $rev"
  expect "{\"event\":\"cursor-private:changed\",\"payload\":$status,\"target\":null}"
done
grep -q 'Private cursor: Private cursor control is unavailable on this macOS version' "$tmp/stderr" \
  || fail "no warning in the log"
echo "private cursor: ok"
