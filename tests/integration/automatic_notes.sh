#!/usr/bin/env bash
# Automatic notes through vorn-probe against the local test services: a
# transcript becomes a "generating" note and then a "ready" one whose record
# arrived with a character cut between two chunks and whose references are
# cleaned; a preview with an instruction answers a new record and changes
# nothing; an error reply leaves an "error" note with the exact text; and the
# services' own answer to the session-record prompt makes a ready note.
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

export XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/run

start_local_services "$tmp" "$services"

python3 - "$probe" "$base" "$tmp/probe.log" <<'PY'
import base64, json, os, sqlite3, subprocess, sys, urllib.request

probe, base, log_path = sys.argv[1:]
path = "/api/ai/openai/stream"
db_path = os.path.join(os.environ["XDG_DATA_HOME"], "com.vorn.app", "notes.db")

def control(route, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(base + "/__control/" + route, data=data,
                                     method="GET" if body is None else "POST")
    with urllib.request.urlopen(request) as reply:
        return json.load(reply)

def run(commands):
    stdin = "".join(json.dumps(c) + "\n" for c in commands)
    env = dict(os.environ, VORN_API_URL_DEV=base)
    with open(log_path, "a") as log:
        out = subprocess.run([probe], input=stdin, stdout=subprocess.PIPE, text=True, env=env, check=True,
                             stderr=log, timeout=90).stdout
    print(out)
    return [json.loads(l) for l in out.splitlines() if l.strip()]

def events(lines, prefix="notes:"):
    return [l for l in lines if l.get("event", "").startswith(prefix)]

def delta(text):
    chunk = {"choices": [{"index": 0, "delta": {"content": text}, "finish_reason": None}]}
    return ("data: " + json.dumps(chunk, ensure_ascii=False) + "\n\n").encode()

transcript = ("USER: la réunion fixe la sortie au 4 mars\n"
              "REMOTE: d'accord, si les tests passent\n"
              "USER: je prépare la note")
record = json.dumps({"title": "Sortie du 4 mars",
                     "content": "<p>Sortie fixée.<vorn-ref seg=\"0\"/></p><p>Sous condition.<vorn-ref seg=\"7\"/>"
                                "</vorn-ref></p>"}, ensure_ascii=False)
# The record in two deltas cut inside the "é" of "fixée", then "é" split
# between the two network chunks of the first delta.
cut = record.index("fixée") + 4
first, second = delta(record[:cut]), delta(record[cut:]) + b"data: [DONE]\n\n"
split = first.index("é".encode()) + 1
chunks = [first[:split], first[split:], second]
control("script", {"method": "POST", "path": path, "replies": [
    {"headers": {"Content-Type": "text/event-stream"},
     "chunks": [{"base64": base64.b64encode(c).decode()} for c in chunks]}]})

lines = run([{"window": "listen", "cmd": "generate_note_from_transcript",
              "args": {"transcript": "\n  " + transcript + "  \n", "token": "test-token", "durationSec": 42,
                       "sessionStartedAt": 1700000000000}}])
notes = events(lines)
assert [e["event"] for e in notes] == ["notes:created", "notes:updated"], notes
created, updated = notes[0]["payload"], notes[1]["payload"]
# The answer is the note as last written.
assert {"id": 1, "ok": updated} in lines, lines
assert all(e["target"] is None for e in notes), notes
assert (created["status"], created["title"], created["content"]) == ("generating", "Listen", ""), created
assert created["transcript"] == transcript and created["duration"] == 42, created
assert created["createdAt"] == 1700000000000, created
assert updated["id"] == created["id"] and updated["status"] == "ready", updated
assert updated["title"] == "Sortie du 4 mars", updated
assert updated["content"] == ('<p>Sortie fixée.<vorn-ref seg="0"></vorn-ref></p><p>Sous condition.</p>'), updated
note_id = created["id"]

sent = [r for r in control("requests") if r["path"] == path]
assert len(sent) == 1, sent
headers = sent[0]["headers"]
assert headers["authorization"] == "Bearer test-token", headers
assert "x-vorn-usage-feature" not in headers, headers
body = json.loads(sent[0]["body"])
assert list(body) == ["model", "messages", "stream"], body
assert body["model"] == "gpt-4o-mini" and body["stream"] is True, body
assert len(body["messages"][0]["content"].encode()) == 2669, body
assert body["messages"][1]["content"] == "\n".join(
    "[%d] %s" % (i, l) for i, l in enumerate(transcript.split("\n"))), body

# A preview with an instruction: the services' own record, nothing written.
control("reset", {})
before = sqlite3.connect(db_path).execute("SELECT title, content, status, updatedAt FROM notes").fetchall()
lines = run([{"window": "note-editor", "cmd": "preview_note_summary",
              "args": {"id": note_id, "token": "test-token", "instruction": "  dates only  "}}])
answer = [l for l in lines if l.get("id") == 1][0]
assert list(answer["ok"]) == ["title", "content"], answer
assert answer["ok"]["title"] == "Session record", answer
assert 'la sortie au 4 mars <vorn-ref seg="0"></vorn-ref>' in answer["ok"]["content"], answer
assert not events(lines), lines
assert sqlite3.connect(db_path).execute("SELECT title, content, status, updatedAt FROM notes").fetchall() == before
sent = [r for r in control("requests") if r["path"] == path]
assert json.loads(sent[0]["body"])["messages"][0]["content"].endswith(
    "do not invent facts): dates only"), sent

# An error reply: the note ends "error", the caller gets the exact text.
error_body = "x" * 700
control("script", {"method": "POST", "path": path, "replies": [{"status": 503, "body": error_body}]})
lines = run([{"window": "listen", "cmd": "generate_note_from_transcript",
              "args": {"transcript": transcript, "token": "test-token"}}])
expected = "Note generation request failed: 503 Service Unavailable " + "x" * 500
assert {"id": 1, "err": expected} in lines, lines
notes = events(lines)
assert [e["event"] for e in notes] == ["notes:created", "notes:updated"], notes
failed = notes[1]["payload"]
assert (failed["status"], failed["title"], failed["content"]) == ("error", "Listen", ""), failed

# The services' own answer to the session-record prompt.
control("reset", {})
lines = run([{"window": "listen", "cmd": "generate_note_from_transcript",
              "args": {"transcript": transcript, "token": "test-token"}}])
ready = events(lines)[-1]["payload"]
assert {"id": 1, "ok": ready} in lines, lines
assert ready["status"] == "ready" and ready["title"] == "Session record", ready
rows = sqlite3.connect(db_path).execute("SELECT status FROM notes ORDER BY createdAt").fetchall()
assert sorted(r[0] for r in rows) == ["error", "ready", "ready"], rows
PY
if grep -F -- "test-token" "$tmp/probe.log"; then echo "FAIL: a log line carries the session token" >&2; exit 1; fi
echo "automatic notes: ok"
