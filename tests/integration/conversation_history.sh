#!/usr/bin/env bash
# The conversation history through vorn-probe over a conversations.db that
# already holds 100 conversations, most of them pinned: storing beyond the cap
# removes the oldest unpinned one with its messages and sends no event for it,
# a Listen-style and an Ask-style sequence each end as one conversation with
# its messages in order, and once every conversation is pinned a new one is
# still kept and answered.
set -euo pipefail
probe=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/run
db=$XDG_DATA_HOME/com.vorn.app/conversations.db

# A first start creates the file; then an earlier history is written into it:
# 97 pinned conversations and 3 unpinned ones (u0 the oldest), two messages each.
"$probe" </dev/null >/dev/null 2>"$tmp/log.txt"
[[ -f $db ]] || fail "conversations.db was not created"
python3 - "$db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
rows = [(f"p{i:02}", 1000 + i, 1) for i in range(97)] + [(f"u{i}", 5000 + i, 0) for i in range(3)]
for cid, updated, pinned in rows:
    db.execute("INSERT INTO conversations (id, title, type, createdAt, updatedAt, pinned) VALUES (?, ?, 'ask', ?, ?, ?)",
               (cid, cid, updated, updated, pinned))
    for n in range(2):
        db.execute("INSERT INTO conversation_messages (id, conversationId, role, content, type, timestamp) "
                   "VALUES (?, ?, 'user', 'old', 'text', ?)", (f"{cid}-m{n}", cid, n))
db.commit()
PY

# One probe session per step: later steps need the ids the earlier ones answered.
session() {
  "$probe" 2>>"$tmp/log.txt"
}
answered_id() {  # the id of the conversation the session's one answer holds
  python3 -c 'import json, sys
print(next(l for l in map(json.loads, sys.argv[1].splitlines()) if "ok" in l)["ok"]["id"])' "$1"
}
msg() {  # role content timestamp
  printf '{"role":"%s","content":"%s","type":"text","timestamp":%s}' "$1" "$2" "$3"
}

# Listen: the question creates the conversation (the 101st), the answer joins it.
out1=$(session <<IN
{"window":"listen","cmd":"create_conversation","args":{"title":"Listen","conversationType":"listen","initialMessage":$(msg user "the question" 1700000000000)}}
IN
)
listen_id=$(answered_id "$out1")
out2=$(session <<IN
{"window":"listen","cmd":"add_message","args":{"conversationId":"$listen_id","message":$(msg assistant "the answer" 1700000001000)}}
IN
)

# Ask: persist without an id creates (again beyond the cap), then with it adds.
out3=$(session <<IN
{"window":"input","cmd":"persist_conversation_message","args":{"conversationId":null,"title":"Ask","conversationType":"ask","message":$(msg user "ask one" 1700000002000)}}
IN
)
ask_id=$(answered_id "$out3")
out4=$(session <<IN
{"window":"input","cmd":"persist_conversation_message","args":{"conversationId":"$ask_id","title":"Ask","conversationType":"ask","message":$(msg assistant "ask two" 1700000003000)}}
IN
)

# Pin every conversation left unpinned, then store once more.
out5=$(session <<IN
{"window":"main","cmd":"toggle_pin","args":{"id":"u2"}}
{"window":"main","cmd":"toggle_pin","args":{"id":"$listen_id"}}
{"window":"main","cmd":"toggle_pin","args":{"id":"$ask_id"}}
{"window":"input","cmd":"persist_conversation_message","args":{"title":"Pinned out","conversationType":"ask","message":$(msg user "still kept" 1700000004000)}}
{"window":"main","cmd":"get_conversations","args":{}}
IN
)

python3 - "$db" "$listen_id" "$ask_id" "$out1" "$out2" "$out3" "$out4" "$out5" <<'PY'
import json, sqlite3, sys
db_path, listen_id, ask_id = sys.argv[1:4]
sessions = [[json.loads(l) for l in out.splitlines() if l.strip()] for out in sys.argv[4:]]

def answers(lines):
    return [l for l in lines if "id" in l and ("ok" in l or "err" in l)]

def events(lines):
    return [l for l in lines if "event" in l and l["event"].startswith("conversations:")]

for lines in sessions:
    for a in answers(lines):
        assert "ok" in a, a

# Each creation announces the new conversation only: the removals by the cap are silent.
s1, s2, s3, s4, s5 = sessions
assert [e["event"] for e in events(s1)] == ["conversations:created"], events(s1)
assert events(s1)[0]["payload"] == answers(s1)[0]["ok"]
assert [e["event"] for e in events(s2)] == ["conversations:updated"], events(s2)
assert events(s2)[0]["payload"] == {"conversationId": listen_id}
assert [e["event"] for e in events(s3)] == ["conversations:created"], events(s3)
assert [e["event"] for e in events(s4)] == ["conversations:updated"], events(s4)
assert [e["event"] for e in events(s5)] == ["conversations:updated"] * 3 + ["conversations:created"], events(s5)

# The Listen and Ask sequences: one conversation each, messages in order.
asked = answers(s4)[0]["ok"]
assert asked["id"] == ask_id and [m["content"] for m in asked["messages"]] == ["ask one", "ask two"], asked

# With everything pinned the new conversation is kept and answered with its message.
kept = answers(s5)[3]["ok"]
assert kept["title"] == "Pinned out" and kept["pinned"] is False, kept
assert [m["content"] for m in kept["messages"]] == ["still kept"], kept
listing = answers(s5)[4]["ok"]
assert len(listing) == 101, len(listing)
assert [c["id"] for c in listing][-1] == kept["id"]  # the only unpinned one, listed last
by_id = {c["id"]: c for c in listing}
assert [m["content"] for m in by_id[listen_id]["messages"]] == ["the question", "the answer"], by_id[listen_id]

# The file: u0 and u1 went with their messages, everything else stayed.
db = sqlite3.connect(db_path)
ids = {r[0] for r in db.execute("SELECT id FROM conversations")}
assert "u0" not in ids and "u1" not in ids, sorted(ids)
assert {f"p{i:02}" for i in range(97)} | {"u2", listen_id, ask_id, kept["id"]} == ids, sorted(ids)
orphans = db.execute("SELECT count(*) FROM conversation_messages WHERE conversationId IN ('u0', 'u1')").fetchone()[0]
assert orphans == 0, orphans
assert db.execute("SELECT count(*) FROM conversation_messages").fetchone()[0] == 98 * 2 + 2 + 2 + 1
assert db.execute("SELECT count(*) FROM conversations WHERE pinned = 1").fetchone()[0] == 100
PY
echo "conversation history: ok"
