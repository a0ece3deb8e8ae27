#!/usr/bin/env bash
# Lines handed to the bridge exactly as a page would send them (the probe does
# not re-serialise): each hostile one gets a clear error of ours, and the app
# keeps answering after all of them.
set -euo pipefail
probe=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/run

# The message object and "args" are two levels: 510 more reach the limit of 512.
deep() { printf '{"cmd":"get_settings","args":{"extra":%s%s}}\n' "$(printf '[%.0s' $(seq 1 "$1"))" "$(printf ']%.0s' $(seq 1 "$1"))"; }
{
  deep 510
  deep 511
  printf '%s\n' '{"cmd":"get_version","args":{"a":1e999}}'
  printf '%s\n' '{"cmd":"get_version","args":{"a":-1e400}}'
  printf '%s\n' '{"cmd":"get_version","args":{"a":"\ud800"}}'
  printf '%s\n' '{"cmd":"get_version","cmd":"get_settings","args":{}}'
  printf '%s\n' '{"cmd":"get_version","args":5}'
  printf '%s\n' '{"window":7,"cmd":"get_version","args":{}}'
  printf '{"cmd":"get_version","args":{"a":"\xff"}}\n'
  printf '%s\n' '{"window":"main","cmd":"get_version","args":{}}'
} >"$tmp/in"

out=$("$probe" <"$tmp/in")
echo "$out" | cut -c1-300
expect() {
  grep -qxF "$1" <<<"$out" || { echo "FAIL: missing line: $1" >&2; exit 1; }
}
grep -q '^{"id":1,"ok":{' <<<"$out" || { echo "FAIL: nesting at the limit was refused" >&2; exit 1; }
expect '{"id":2,"err":"invalid bridge message: expected valid JSON: nested deeper than 512 levels"}'
expect '{"id":3,"err":"invalid bridge message: expected valid JSON: a number is out of range"}'
expect '{"id":4,"err":"invalid bridge message: expected valid JSON: a number is out of range"}'
grep -q '^{"id":5,"err":"invalid bridge message: expected valid JSON at line 1 column ' <<<"$out" \
  || { echo "FAIL: a lone surrogate was not refused" >&2; exit 1; }
expect '{"id":6,"err":"duplicate field `cmd`"}'
expect '{"id":7,"err":"invalid bridge message: `args` must be a map, found integer `5`"}'
expect '{"id":8,"err":"invalid input line: \"window\" must be a string"}'
grep -q '^{"id":9,"err":"invalid bridge message: expected valid JSON at line 1 column ' <<<"$out" \
  || { echo "FAIL: invalid UTF-8 was not refused" >&2; exit 1; }
grep -q '^{"id":10,"ok":"' <<<"$out" || { echo "FAIL: the app stopped answering" >&2; exit 1; }
echo "bridge raw lines: ok"
