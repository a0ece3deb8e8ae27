#!/usr/bin/env bash
# Chat answers through vorn-probe against the local test services: a question
# asked from window "input" streams its chunks and one end event to "input"
# only, through the OpenAI and the Claude paths; a refused Claude model sends
# nothing, and a backend error code reaches the caller with no end event.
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

messages='[{"role":"user","content":"what time is it"}]'
out=$(VORN_API_URL_DEV=$base "$probe" 2>"$tmp/log.txt" <<IN
{"window":"input","cmd":"stream_chat","args":{"messages":$messages,"token":"test-token"}}
IN
)
echo "$out"
python3 - "$out" <<'PY'
import json, sys
lines = [json.loads(l) for l in sys.argv[1].splitlines() if l.strip()]
events = [l for l in lines if "event" in l and l["event"].startswith("text-chat")]
assert all(e["target"] == "input" for e in events), events
chunks = [e["payload"] for e in events if e["event"] == "text-chat-chunk"]
ends = [e for e in events if e["event"] == "text-chat-end"]
assert "".join(chunks) == "Echo: what time is it", chunks
assert len(ends) == 1 and events[-1] is ends[0], events
assert ends[0]["payload"] == {"finishReason": "stop", "model": "gpt-4o-mini", "success": True,
                              "usage": {"completion_tokens": 5, "prompt_tokens": 10, "total_tokens": 15}}, ends
assert {"id": 1, "ok": None} in lines, lines
PY

out=$(VORN_API_URL_DEV=$base "$probe" 2>>"$tmp/log.txt" <<IN
{"window":"input","cmd":"stream_claude_chat","args":{"messages":$messages,"model":"claude-haiku-4-5-20251001","feature":"vision","token":"test-token"}}
{"window":"input","cmd":"stream_claude_chat","args":{"messages":$messages,"model":"claude-fast","token":"test-token"}}
IN
)
echo "$out"
python3 - "$out" <<'PY'
import json, sys
lines = [json.loads(l) for l in sys.argv[1].splitlines() if l.strip()]
events = [l for l in lines if "event" in l and l["event"].startswith("text-chat")]
assert all(e["target"] == "input" for e in events), events
chunks = [e["payload"] for e in events if e["event"] == "text-chat-chunk"]
ends = [e["payload"] for e in events if e["event"] == "text-chat-end"]
assert "".join(chunks) == "Echo: what time is it", chunks
assert ends == [{"model": "claude-haiku-4-5-20251001", "provider": "anthropic", "success": True,
                 "usage": {"input_tokens": 10, "output_tokens": 5, "total_tokens": 15}}], ends
assert {"id": 1, "ok": None} in lines, lines
assert {"id": 2, "err": "CLAUDE_REQUEST_REJECTED"} in lines, lines
PY

# A backend error code comes back as the command's error, with no event.
curl -sf -X POST "$base/__control/script" -d '{"method":"POST","path":"/api/ai/openai/stream",
  "replies":[{"status":429,"body":{"code":"RATE_LIMITED","message":"slow down"}}]}' > /dev/null
out=$(VORN_API_URL_DEV=$base "$probe" 2>>"$tmp/log.txt" <<IN
{"window":"input","cmd":"stream_chat","args":{"messages":$messages,"token":"test-token"}}
IN
)
echo "$out"
grep -qxF '{"id":1,"err":"RATE_LIMITED: slow down (429 Too Many Requests)"}' <<<"$out" || fail "error code"
if grep -q '"event":"text-chat' <<<"$out"; then fail "an event after a refused request"; fi

curl -sf "$base/__control/requests" > "$tmp/requests.json"
python3 - "$tmp/requests.json" <<'PY'
import json, sys
requests = json.load(open(sys.argv[1]))
claude = [r for r in requests if r["path"] == "/api/ai/claude/stream"]
assert len(claude) == 1, claude  # the refused model sent nothing
assert claude[0]["headers"]["x-vorn-usage-feature"] == "vision", claude[0]["headers"]
openai = [r for r in requests if r["path"] == "/api/ai/openai/stream"]
assert [r["headers"]["x-vorn-usage-feature"] for r in openai] == ["ask", "ask"], openai
PY
if grep -F -- "test-token" "$tmp/log.txt"; then fail "a log line carries the session token"; fi
echo "chat stream: ok"
