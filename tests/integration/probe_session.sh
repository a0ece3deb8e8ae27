#!/usr/bin/env bash
# One vorn-probe session: a sync, an async, an unknown and a refused command,
# answered by line number; and the data folder it was given holds the databases.
set -euo pipefail
probe=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/run

# The update feed at a closed port: the check fails at once, with its own text.
out=$(VORN_UPDATER_ENDPOINT_DEV=http://127.0.0.1:9/feed "$probe" <<'IN'
{"window":"main","cmd":"close_whats_new_window","args":{}}
{"window":"main","cmd":"check_for_update","args":{}}
{"window":"main","cmd":"nope","args":{}}
{"window":"listen","cmd":"plugin:window|close","args":{}}
{"window":"main","cmd":"cleanup_old_notes","args":{"autoDeleteDays":1.5}}
IN
)
echo "$out"
expect() {
  grep -qxF "$1" <<<"$out" || { echo "FAIL: missing line: $1" >&2; exit 1; }
}
expect '{"id":1,"ok":null}'
expect '{"id":2,"err":"Could not reach the update server. Check your internet connection and try again."}'
expect '{"id":3,"err":"Command nope not found"}'
expect '{"id":4,"err":"Command plugin:window|close not allowed by ACL"}'
grep -q '^{"id":5,"err":"invalid args `autoDeleteDays` for command `cleanup_old_notes`: ' <<<"$out" \
  || { echo "FAIL: no invalid-args answer for line 5" >&2; exit 1; }
for db in notes.db resume.db conversations.db usage-outbox.db; do
  [[ -f "$XDG_DATA_HOME/com.vorn.app/$db" ]] || { echo "FAIL: $db was not created" >&2; exit 1; }
done
echo "probe session: ok"
