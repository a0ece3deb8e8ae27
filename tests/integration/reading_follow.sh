#!/usr/bin/env bash
# Reading follow and the pending screen analysis through vorn-probe, so through
# the real dispatcher and its argument reading: nothing is available, a start
# is refused after its arguments (a mode other than "cues" or "words" by the
# bridge first), a stop of any follow id answers null, and with no shortcut
# pressed there is no pending analysis.
set -euo pipefail
probe=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/run

args='"followId":"f-1","requestId":"r-1","cues":["one","two"],"language":"en"'
out=$("$probe" <<IN
{"window":"listen","cmd":"reading_follow_available","args":{"language":"fr"}}
{"window":"listen","cmd":"start_reading_follow","args":{$args,"mode":"words"}}
{"window":"listen","cmd":"start_reading_follow","args":{$args,"mode":null}}
{"window":"listen","cmd":"start_reading_follow","args":{$args,"mode":"letters"}}
{"window":"listen","cmd":"start_reading_follow","args":{$args,"mode":7}}
{"window":"listen","cmd":"stop_reading_follow","args":{"followId":"f-1"}}
{"window":"input","cmd":"take_pending_screen_analysis","args":{}}
{"window":"listen","cmd":"reading_follow_available","args":{}}
IN
)
echo "$out"
expect() {
  grep -qxF "$1" <<<"$out" || { echo "FAIL: missing line: $1" >&2; exit 1; }
}
expect '{"id":1,"ok":false}'
expect '{"id":2,"err":"reading_follow_unavailable"}'
expect '{"id":3,"err":"reading_follow_unavailable"}'
expect '{"id":4,"err":"invalid args `mode` for command `start_reading_follow`: unknown variant `letters`, expected `cues` or `words`"}'
expect '{"id":5,"err":"invalid args `mode` for command `start_reading_follow`: invalid type: integer `7`, expected a string"}'
expect '{"id":6,"ok":null}'
expect '{"id":7,"ok":false}'
expect '{"id":8,"err":"command reading_follow_available missing required key language"}'
echo "reading follow: ok"
