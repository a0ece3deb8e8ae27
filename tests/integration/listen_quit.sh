#!/usr/bin/env bash
# A listening session's start against a credential server that never answers,
# and the quit, through vorn-probe and the local test services:
# - a stop ends the waiting start at once with its cancelled text, and the
#   next start and an audio check then work;
# - quitting while such a start waits ends the app cleanly (status 0, no
#   sanitizer report), again and again;
# - quitting with a live session ends the app promptly (the time is printed).
set -uo pipefail
services=$1
probe=$2
tmp=$(mktemp -d)
# shellcheck source=../lib/local_services.sh
source "$(dirname "$0")/../lib/local_services.sh"
cleanup() {
  stop_local_services
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; tail -n 30 "$tmp/err.txt" >&2; exit 1; }

export XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/run
start_local_services "$tmp" "$services"
export VORN_API_URL_DEV=$base VORN_REALTIME_URL_DEV=ws://${base#http://}
secret=tok-$RANDOM$RANDOM
curl -sf -X POST "$base/__control/valid-token" -d "{\"token\":\"$secret\"}" > /dev/null
curl -sf -X POST "$base/__control/realtime/secret" -d '{"secret":"live-secret"}' > /dev/null

mint=/api/ai/openai/realtime-session
script_mint() { curl -sf -X POST "$base/__control/script" -d "{\"method\":\"POST\",\"path\":\"$mint\",\"replies\":[$1]}" > /dev/null; }
stall_mint() { script_mint '{"stall":true}'; }
live_mint() { script_mint '{"status":200,"body":{"session":{"client_secret":{"value":"live-secret"}},"reservationId":"r-1"}}'; }
start_line="{\"window\":\"listen\",\"cmd\":\"start_realtime_session\",\"args\":{\"token\":\"$secret\"}}"
quit_line='{"window":"main","cmd":"quit","args":{}}'
# Waits until the probe's output holds a line matching $1 (20 s at most).
await_line() { for _ in $(seq 1 200); do grep -q "$1" "$tmp/out.txt" && return 0; sleep 0.1; done; return 1; }
sanitizer_clean() { ! grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$tmp/err.txt"; }

# A stop ends a start that waits on the credential; the lock it held is free.
stall_mint
: > "$tmp/err.txt"
{
  echo "$start_line"
  sleep 1
  echo '{"window":"listen","cmd":"stop_realtime_session","args":{}}'
  await_line '^{"id":1,' || exit 0
  live_mint
  echo "$start_line"
  await_line '^{"id":3,' || exit 0
  echo '{"window":"listen","cmd":"stop_realtime_session","args":{}}'
  echo '{"window":"listen","cmd":"start_audio_check","args":{"id":"check-1","source":"mic"}}'
  await_line '^{"id":5,' || exit 0
  echo '{"window":"listen","cmd":"stop_audio_check","args":{"id":"check-1"}}'
} | timeout 40 "$probe" > "$tmp/out.txt" 2>>"$tmp/err.txt" || fail "probe status $?: $(cat "$tmp/out.txt")"
cat "$tmp/out.txt"
expect() { grep -qxF "$1" "$tmp/out.txt" || fail "missing line: $1"; }
expect '{"id":1,"err":"Session start cancelled: the session was stopped"}'
expect '{"id":2,"ok":null}'
expect '{"id":3,"ok":null}'
expect '{"id":4,"ok":null}'
expect '{"id":5,"ok":null}'
expect '{"id":6,"ok":null}'
sanitizer_clean || fail "a sanitizer report"

# Quitting while a start waits on the credential: a clean end, every time.
stall_mint
for round in 1 2 3 4; do
  : > "$tmp/err.txt"
  { echo "$start_line"; sleep 1; echo "$quit_line"; } | timeout 30 "$probe" > "$tmp/out.txt" 2>>"$tmp/err.txt"
  status=$?
  [[ $status -eq 0 ]] || fail "quit during a waiting start, round $round: status $status"
  sanitizer_clean || fail "quit during a waiting start, round $round: a sanitizer report"
done

# Quitting with a live session: measured from the quit to the end of the process.
live_mint
: > "$tmp/err.txt"
{
  echo "$start_line"
  await_line '^{"id":1,"ok":null}' || exit 0
  sleep 1
  date +%s%N > "$tmp/quit_at"
  echo "$quit_line"
} | timeout 30 "$probe" > "$tmp/out.txt" 2>>"$tmp/err.txt"
status=$?
ended=$(date +%s%N)
grep -qxF '{"id":1,"ok":null}' "$tmp/out.txt" || fail "the live session did not start: $(cat "$tmp/out.txt")"
[[ $status -eq 0 ]] || fail "quit with a live session: status $status"
sanitizer_clean || fail "quit with a live session: a sanitizer report"
quit_ms=$(( (ended - $(cat "$tmp/quit_at")) / 1000000 ))
echo "quit with a live session: ${quit_ms} ms"
(( quit_ms < 3000 )) || fail "quit with a live session took ${quit_ms} ms"
echo "listen quit: ok"
