#!/usr/bin/env bash
# The listening session's commands through vorn-probe against the local test
# services: start_practice_voice answers with the minted secret and records
# its reservation in usage-outbox.db; get_listen_context_sources reflects the
# stored context, the resume and the context summary; and no log line of the
# whole run carries the session token or a client secret.
set -euo pipefail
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
fail() { echo "FAIL: $*" >&2; exit 1; }

export XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/run
export VORN_LOG=debug
data=$XDG_DATA_HOME/com.vorn.app

start_local_services "$tmp" "$services"
export VORN_API_URL_DEV=$base

secret=tok-$RANDOM$RANDOM-secret
curl -sf -X POST "$base/__control/valid-token" -d "{\"token\":\"$secret\"}" > /dev/null

run_probe() {
  "$probe" 2>>"$tmp/log.txt"
}

out=$(run_probe <<IN
{"window":"practice","cmd":"start_practice_voice","args":{"token":"$secret","instructions":"Coach me through a mock interview."}}
{"window":"practice","cmd":"start_practice_voice","args":{"token":"$secret","instructions":" \n "}}
{"window":"practice","cmd":"start_practice_voice","args":{"token":"wrong-$secret","instructions":"x"}}
IN
)
echo "$out"
line=$(grep '^{"id":1,' <<<"$out") || fail "start_practice_voice answered nothing"
python3 - "$line" "$data/usage-outbox.db" "$base" <<'PY' || fail "start_practice_voice reply or reservation"
import json, sqlite3, sys
answer, db, base = json.loads(sys.argv[1]), sys.argv[2], sys.argv[3]
ok = answer["ok"]
assert list(ok) == ["clientSecret", "reservationId", "model"], ok
assert ok["clientSecret"].startswith("test-client-secret-"), ok
assert ok["model"] == "gpt-realtime-2.1-mini", ok
rows = sqlite3.connect(db).execute("SELECT origin, owner, reservation, model FROM listen_usage_outbox").fetchall()
assert rows == [(base, "user-1", ok["reservationId"], "gpt-realtime-2.1-mini")], rows
PY
grep -qxF '{"id":2,"err":"practice_invalid_instructions"}' <<<"$out" || fail "blank instructions"
grep -qxF '{"id":3,"err":"Token validation failed: 401 Unauthorized"}' <<<"$out" || fail "refused token"

# The practice page's usage reports raise the reservation's total and keep the
# largest; an unknown reservation and an overflowing total answer the outbox's texts.
reservation=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["ok"]["reservationId"])' "$line")
out=$(run_probe <<IN
{"window":"practice","cmd":"report_practice_voice_usage","args":{"reservationId":"$reservation","totalTokens":500}}
{"window":"practice","cmd":"report_practice_voice_usage","args":{"reservationId":"$reservation","totalTokens":300}}
{"window":"practice","cmd":"report_practice_voice_usage","args":{"reservationId":"no-such-reservation","totalTokens":10}}
{"window":"practice","cmd":"report_practice_voice_usage","args":{"reservationId":"$reservation","totalTokens":9223372036854775808}}
IN
)
echo "$out"
grep -qxF '{"id":1,"ok":null}' <<<"$out" || fail "usage report"
grep -qxF '{"id":2,"ok":null}' <<<"$out" || fail "smaller usage report"
grep -qxF '{"id":3,"err":"Usage reservation not registered locally"}' <<<"$out" || fail "unknown reservation"
grep -qxF '{"id":4,"err":"Usage total overflow"}' <<<"$out" || fail "overflowing total"
python3 - "$data/usage-outbox.db" "$reservation" <<'PY' || fail "reported total"
import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute("SELECT total FROM listen_usage_outbox WHERE reservation=?", (sys.argv[2],)).fetchall()
assert rows == [(500,)], rows
PY

curl -sf "$base/__control/requests" > "$tmp/requests.json"
python3 - "$tmp/requests.json" "$secret" <<'PY' || fail "recorded mint request"
import json, sys
requests, secret = json.load(open(sys.argv[1])), sys.argv[2]
mints = [r for r in requests if r["path"] == "/api/ai/openai/realtime-session"]
assert len(mints) == 1, mints
r = mints[0]
assert r["headers"]["authorization"] == "Bearer " + secret, r["headers"]
assert r["body"] == ('{"input_audio_format":"pcm16","instructions":"Coach me through a mock interview.",'
                     '"model":"gpt-realtime-2.1-mini","output_audio_format":"pcm16","purpose":"practice",'
                     '"voice":"alloy"}'), r["body"]
PY

# A stored resume: the sources show it for a meeting, not for the general mode,
# and the context summary takes its place once there is one.
python3 - "$data/resume.db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT INTO resume (id, fileName, content, updatedAt) VALUES (1, 'cv.pdf', 'Ten years of C++', 1)")
db.commit()
PY
out=$(run_probe <<'IN'
{"window":"listen","cmd":"get_listen_context_sources","args":{}}
{"window":"listen","cmd":"update_listen_context","args":{"context":{"mode":"general"}}}
{"window":"listen","cmd":"get_listen_context_sources","args":{}}
{"window":"listen","cmd":"update_listen_context","args":{"context":{"mode":"meeting","keywords":["hiring"]}}}
{"window":"listen","cmd":"get_listen_context_sources","args":{}}
IN
)
echo "$out"
expect() { grep -qxF "$1" <<<"$out" || fail "missing line: $1"; }
ctx_general='{"description":null,"language":null,"spokenLanguages":null,"mode":"general","keywords":null,"responseStyle":null,"vocabularyLevel":null,"responseLength":null,"screenContext":null}'
ctx_meeting='{"description":null,"language":null,"spokenLanguages":null,"mode":"meeting","keywords":["hiring"],"responseStyle":null,"vocabularyLevel":null,"responseLength":null,"screenContext":null}'
expect '{"id":1,"ok":{"isActive":false,"context":null,"documents":null}}'
expect '{"event":"realtime:context-applied","payload":null,"target":null}'
expect "{\"id\":3,\"ok\":{\"isActive\":false,\"context\":$ctx_general,\"documents\":null}}"
expect "{\"id\":5,\"ok\":{\"isActive\":false,\"context\":$ctx_meeting,\"documents\":\"User's CV/resume:\\nTen years of C++\"}}"

python3 - "$data/resume.db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT INTO context_summary (id, content, updatedAt) VALUES (1, 'A C++ veteran.', 1)")
db.commit()
PY
out=$(run_probe <<'IN'
{"window":"listen","cmd":"set_listen_context","args":{"context":{"mode":"interview"}}}
{"window":"listen","cmd":"get_listen_context_sources","args":{}}
IN
)
echo "$out"
grep -q '^{"id":2,"ok":{"isActive":false,"context":{[^}]*"mode":"interview"[^}]*},"documents":"A C++ veteran."}}$' <<<"$out" \
  || fail "the summary does not replace the documents"

if grep -F -- "$secret" "$tmp/log.txt"; then fail "a log line carries the session token"; fi
if grep -F -- "test-client-secret-" "$tmp/log.txt"; then fail "a log line carries a client secret"; fi
grep -qF 'stage=mint outcome=ready' "$tmp/log.txt" || fail "no mint log line"
echo "listen session: ok"
