#!/usr/bin/env bash
# The notes store through vorn-probe: a notes.db written in an earlier layout
# (the first ten columns only, an automatic note cut short while "generating")
# is migrated at start, then a user's round of commands is checked from the
# answers, the events and the file. Two statements refused by triggers added
# while the app runs leave the notes and the folder as they were.
set -euo pipefail
probe=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/run

python3 - "$probe" "$XDG_DATA_HOME/com.vorn.app/notes.db" "$tmp/probe.log" <<'PY'
import json, os, sqlite3, subprocess, sys, time

probe, db_path, log_path = sys.argv[1:]
os.makedirs(os.path.dirname(db_path), exist_ok=True)
now_ms = int(time.time() * 1000)
day_ms = 86_400_000

# The file as an earlier version left it.
old = sqlite3.connect(db_path)
old.executescript("""
CREATE TABLE notes (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL DEFAULT '',
    tags TEXT,
    noteType TEXT NOT NULL DEFAULT 'manual',
    status TEXT NOT NULL DEFAULT 'ready',
    transcript TEXT,
    duration INTEGER,
    createdAt INTEGER NOT NULL,
    updatedAt INTEGER NOT NULL
);
""")
old.executemany("INSERT INTO notes VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", [
    ("old-manual", "Kick-off", "<p>budget review</p>", "work,q3", "manual", "ready", None, None,
     now_ms - 90 * day_ms, now_ms - 90 * day_ms),
    ("old-auto", "Listen", "<p>standup</p>", None, "automatic", "ready", "USER: hello", 60,
     now_ms - 40 * day_ms, now_ms - 40 * day_ms),
    ("cut-short", "Listen", "", None, "automatic", "generating", "REMOTE: budget numbers", 30,
     now_ms - 1 * day_ms, now_ms - 1 * day_ms),
])
old.commit()
old.close()

log = open(log_path, "w")
proc = subprocess.Popen([probe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True)
line_no = 0
failures = []

def call(cmd, args=None, window="notes"):
    """Sends one command; answers (ok, value-or-error, the store's events before the answer)."""
    global line_no
    line_no += 1
    proc.stdin.write(json.dumps({"window": window, "cmd": cmd, "args": args or {}}) + "\n")
    proc.stdin.flush()
    events = []
    while True:
        raw = proc.stdout.readline()
        if not raw:
            raise SystemExit(f"FAIL: the probe ended before answering line {line_no} ({cmd})")
        line = json.loads(raw)
        if "event" in line:
            if line["event"].split(":")[0] in ("notes", "folders"):
                assert line["target"] is None, line
                events.append((line["event"], line["payload"]))
        elif line.get("id") == line_no:
            if "ok" in line:
                return True, line["ok"], events
            return False, line["err"], events

def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")

def ok(cmd, args=None):
    good, value, events = call(cmd, args)
    if not good:
        raise SystemExit(f"FAIL: {cmd} {args} answered the error {value!r}")
    return value, events

keys = ["id", "title", "content", "tags", "noteType", "status", "transcript", "duration", "createdAt",
        "updatedAt", "favorite", "archived", "color", "typeLabel", "folderId", "qa"]

# 1. The start migrated the file: old notes with the six later columns, the cut-short generation failed.
notes, _ = ok("get_notes")
check("listed ids", [n["id"] for n in notes], ["cut-short", "old-auto", "old-manual"])
for n in notes:
    check(f"keys of {n['id']}", list(n.keys()), keys)
    check(f"later columns of {n['id']}", [n[k] for k in keys[10:]], [False, False, None, None, None, None])
check("cut-short status", notes[0]["status"], "error")
check("old manual tags", notes[2]["tags"], "work,q3")

# 2. Create and edit a note.
created, events = ok("create_note", {"title": "Budget plan", "content": "<p>first draft</p>", "tags": "work"})
check("created event", events, [("notes:created", created)])
check("created defaults", [created["noteType"], created["status"], created["createdAt"] == created["updatedAt"]],
      ["manual", "ready", True])
edited, events = ok("update_note", {"id": created["id"], "content": "<p>second draft</p>", "color": "green",
                                    "favorite": True})
check("edited event", events, [("notes:updated", edited)])
check("edited values", [edited["title"], edited["content"], edited["color"], edited["favorite"]],
      ["Budget plan", "<p>second draft</p>", "green", True])

# 3. Search: the title, the HTML, the transcript; ASCII case folds; tags are not searched.
found, _ = ok("search_notes", {"query": "BUDGET"})
check("search budget", [n["id"] for n in found], [created["id"], "cut-short", "old-manual"])
found, _ = ok("search_notes", {"query": "q3"})
check("search a tag", found, [])

# 4. File the note in a folder; a refused colour change leaves the whole edit undone.
folder, events = ok("create_folder", {"name": "Work"})
check("folder event", events, [("folders:created", folder)])
filed, events = ok("update_note", {"id": created["id"], "folderId": folder["id"]})
check("filed", filed["folderId"], folder["id"])
side = sqlite3.connect(db_path, timeout=5)
side.executescript("""
CREATE TRIGGER refuse_colour BEFORE UPDATE OF color ON notes WHEN new.color = 'forbidden'
BEGIN SELECT RAISE(ABORT, 'colour refused'); END;
CREATE TRIGGER keep_locked BEFORE DELETE ON folders WHEN old.name = 'Locked'
BEGIN SELECT RAISE(ABORT, 'folder is locked'); END;
""")
good, error, events = call("update_note", {"id": created["id"], "title": "Renamed", "color": "forbidden",
                                           "folderId": ""})
check("refused update", [good, error, events], [False, "colour refused", []])
after, _ = ok("search_notes", {"query": "Budget plan"})
check("after the refused update", after, [filed])

# 5. Deleting the folder keeps its note; a refused folder delete detaches nothing.
locked, _ = ok("create_folder", {"name": "Locked"})
kick_off, _ = ok("update_note", {"id": "old-manual", "folderId": locked["id"]})
good, error, events = call("delete_folder", {"id": locked["id"]})
check("refused folder delete", [good, error, events], [False, "folder is locked", []])
check("still filed", side.execute("SELECT folderId FROM notes WHERE id = 'old-manual'").fetchone(), (locked["id"],))
value, events = ok("delete_folder", {"id": folder["id"]})
check("folder deleted", [value, events], [None, [("folders:deleted", {"id": folder["id"]})]])
folders, _ = ok("list_folders")
check("folders left", [f["name"] for f in folders], ["Locked"])
check("detached", side.execute("SELECT folderId FROM notes WHERE id = ?", (created["id"],)).fetchone(), (None,))

# 6. Clean up: only the automatic note older than 30 days goes.
count, events = ok("cleanup_old_notes", {"autoDeleteDays": 30})
check("cleanup", [count, events], [1, [("notes:cleanup", {"count": 1})]])
count, events = ok("cleanup_old_notes", {"autoDeleteDays": 0})
check("cleanup off", [count, events], [0, []])
automatic, _ = ok("get_automatic_notes")
check("automatic left", [n["id"] for n in automatic], ["cut-short"])
manual, _ = ok("get_manual_notes")
check("manual left", [n["id"] for n in manual], [created["id"], "old-manual"])

# 7. Delete one note, then clear them all; the folders stay.
value, events = ok("delete_note", {"id": "old-manual"})
check("note deleted", [value, events], [None, [("notes:deleted", {"id": "old-manual"})]])
value, events = ok("clear_all_notes")
check("cleared", [value, events], [None, [("notes:cleared", {})]])
check("no notes in the file", side.execute("SELECT count(*) FROM notes").fetchone(), (0,))
check("folder kept in the file", side.execute("SELECT name FROM folders").fetchall(), [("Locked",)])
columns = [row[1] for row in side.execute("PRAGMA table_info(notes)")]
check("columns in the file", columns, keys)
side.close()

proc.stdin.close()
if proc.wait(timeout=30) != 0:
    failures.append(f"the probe exited with {proc.returncode}")
if failures:
    print("\n".join("FAIL: " + f for f in failures), file=sys.stderr)
    sys.exit(1)
print("notes session: ok")
PY
