#!/usr/bin/env bash
# The practice commands through vorn-probe against the local test services: a
# prep sheet, a review, a typed turn and a company research come back as
# records; a refused request answers its code with nothing sent; a backend
# error comes back as its text; training speech answers that it is
# unavailable, and the probe ends at once.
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

start_local_services "$tmp" "$services"

setup='"kind":"interview","language":"en","target":"Data engineer"'
turns='[{"role":"assistant","text":"Why us?"},{"role":"user","text":"I like data."}]'
turn='"kind":"meeting","depth":2,"language":"fr","target":"Budget","context":"","exchanges":[],"finish":false'
start=$(date +%s)
out=$(VORN_API_URL_DEV=$base "$probe" 2>"$tmp/log.txt" <<IN
{"cmd":"practice_prep_sheet","args":{"request":{$setup},"token":"test-token"}}
{"cmd":"practice_review","args":{"request":{$setup,"turns":$turns},"token":"test-token"}}
{"cmd":"training_turn","args":{"request":{$turn},"token":"test-token"}}
{"cmd":"research_company","args":{"request":{"company":" Acme ","role":"Engineer"},"token":"test-token"}}
{"cmd":"practice_prep_sheet","args":{"request":{"kind":"interview","language":"EN","target":"x"},"token":"test-token"}}
{"cmd":"training_turn","args":{"request":{$turn},"token":"\u3000"}}
{"cmd":"research_company","args":{"request":{"role":"Engineer"},"token":"test-token"}}
{"cmd":"training_turn","args":{"request":{"kind":"date","depth":2},"token":"test-token"}}
{"cmd":"training_speech_available","args":{"language":"en"}}
{"cmd":"start_training_speech","args":{"speechId":"s1","language":"en"}}
{"cmd":"training_speech_heartbeat","args":{"speechId":"s1"}}
{"cmd":"stop_training_speech","args":{"speechId":"s1"}}
IN
)
elapsed=$(( $(date +%s) - start ))
echo "$out"
python3 - "$out" <<'PY'
import json, sys
lines = [json.loads(l) for l in sys.argv[1].splitlines() if l.strip()]
answers = {l["id"]: l for l in lines if "id" in l}
sheet = answers[1]["ok"]
assert list(sheet) == ["overview", "likelyQuestions", "questionsToAsk", "stories", "watchOuts"], sheet
assert sheet["overview"].startswith("Prepare for Data engineer"), sheet
review = answers[2]["ok"]
assert list(review) == ["summary", "strengths", "gaps", "priorities", "questions", "followUp"], review
assert answers[3]["ok"] == {"text": "Question 1: what draws you to Budget?", "review": False}, answers[3]
research = answers[4]["ok"]
assert research["contextText"].startswith("Acme "), research
assert len(research["sources"]) == 2, research
assert answers[5] == {"id": 5, "err": "practice_prep_invalid_request"}, answers[5]
assert answers[6] == {"id": 6, "err": "training_not_authenticated"}, answers[6]
assert answers[7] == {"id": 7, "err": "company_research_invalid_request"}, answers[7]
assert answers[8]["err"].startswith("invalid args `request` for command `training_turn`: unknown variant `date`"), answers[8]
assert answers[9] == {"id": 9, "ok": False}, answers[9]
assert answers[10] == {"id": 10, "err": "training_speech_unavailable"}, answers[10]
assert answers[11] == {"id": 11, "err": "training_speech_not_active"}, answers[11]
assert answers[12] == {"id": 12, "err": "training_speech_not_active"}, answers[12]
PY
# No session was ever active: the exit waits for nothing.
(( elapsed < 5 )) || fail "the probe took ${elapsed}s to end"

curl -sf "$base/__control/requests" > "$tmp/requests.json"
python3 - "$tmp/requests.json" <<'PY'
import json, sys
requests = json.load(open(sys.argv[1]))
chats = [r for r in requests if r["path"] == "/api/ai/openai/stream"]
assert len(chats) == 3, chats  # the refused requests sent nothing
for r in chats:
    assert r["headers"]["x-vorn-usage-feature"] == "ask", r["headers"]
    assert r["headers"]["authorization"] == "Bearer test-token", r["headers"]
    body = json.loads(r["body"])
    assert list(body) == sorted(body) and body["max_completion_tokens"] == 1000, body
user = [json.loads(json.loads(r["body"])["messages"][1]["content"]) for r in chats]
turn = [u for u in user if "depth" in u]
assert len(turn) == 1 and list(turn[0]) == ["kind", "depth", "language", "target", "context", "documents",
                                            "exchanges", "finish"], user
company = [r for r in requests if r["path"] == "/api/context/company"]
assert len(company) == 1 and json.loads(company[0]["body"]) == {"company": "Acme", "role": "Engineer"}, company
assert "x-vorn-usage-feature" not in company[0]["headers"], company[0]["headers"]
PY

# Backend errors come back as their texts.
curl -sf -X POST "$base/__control/script" -d '{"method":"POST","path":"/api/ai/openai/stream",
  "replies":[{"status":429,"body":{"code":"RATE_LIMITED","message":"slow down"}}]}' > /dev/null
curl -sf -X POST "$base/__control/script" -d '{"method":"POST","path":"/api/context/company",
  "replies":[{"status":401,"headers":{"x-error-code":"UNAUTHORIZED"},"body":"nope"}]}' > /dev/null
out=$(VORN_API_URL_DEV=$base "$probe" 2>>"$tmp/log.txt" <<IN
{"cmd":"practice_prep_sheet","args":{"request":{$setup},"token":"test-token"}}
{"cmd":"practice_review","args":{"request":{$setup,"turns":$turns},"token":"test-token"}}
{"cmd":"training_turn","args":{"request":{$turn},"token":"test-token"}}
{"cmd":"research_company","args":{"request":{"url":"https://acme.example"},"token":"test-token"}}
IN
)
echo "$out"
for id in 1 2 3; do
  grep -qxF "{\"id\":$id,\"err\":\"RATE_LIMITED: slow down (429 Too Many Requests)\"}" <<<"$out" || fail "chat error $id"
done
grep -qxF '{"id":4,"err":"UNAUTHORIZED (401 Unauthorized)"}' <<<"$out" || fail "company research error"

# A stream that ends before "[DONE]", and one whose model was cut off.
curl -sf -X POST "$base/__control/script" -d '{"method":"POST","path":"/api/ai/openai/stream",
  "replies":[{"chunks":[{"data":"data: {\"choices\":[{\"delta\":{\"content\":\"{\\\"text\\\":\\\"Q?\\\"}\"},\"finish_reason\":\"stop\"}]}\n"}]},
             {"chunks":[{"data":"data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"length\"}]}\ndata: [DONE]\n"}]}]}' > /dev/null
out=$(VORN_API_URL_DEV=$base "$probe" 2>>"$tmp/log.txt" <<IN
{"cmd":"training_turn","args":{"request":{$turn},"token":"test-token"}}
{"cmd":"training_turn","args":{"request":{$turn},"token":"test-token"}}
IN
)
echo "$out"
[[ $(grep -c '"err":"training_incomplete_reply"' <<<"$out") == 2 ]] || fail "incomplete replies"

if grep -F -- "test-token" "$tmp/log.txt"; then fail "a log line carries the session token"; fi
echo "practice: ok"
