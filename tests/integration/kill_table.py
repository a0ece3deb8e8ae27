#!/usr/bin/env python3
"""vorn-probe killed with SIGKILL at a random moment while it saves notes and
imports documents, round after round on the same data folder: each database's
integrity check stays clean, nothing acknowledged is lost, no row is torn, and
no reader outlives the killed app.

Usage: kill_table.py PROBE RESOURCES FIXTURES [SEED]; the seed is printed so a
failing table can be replayed."""
import json, os, random, shutil, signal, sqlite3, sys, tempfile, time

sys.path.insert(0, os.path.dirname(__file__))
from quit_timing import Probe, xdg_env  # noqa: E402


class KilledProbe(Probe):
    def _read(self):
        for line in self.proc.stdout:
            try:
                self.lines.put((time.monotonic(), json.loads(line)))
            except ValueError:  # the line the kill cut short
                pass

probe_bin, build_resources, fixtures = map(os.path.abspath, sys.argv[1:4])
seed = int(sys.argv[4]) if len(sys.argv) > 4 else random.SystemRandom().randrange(1 << 32)
ROUNDS = 50
MAX_DELAY_S = 0.3
WINDOW = 4  # commands in flight at once
print("kill table seed %d (replay: kill_table.py PROBE RESOURCES FIXTURES %d)" % (seed, seed), flush=True)
rng = random.Random(seed)

tmp = tempfile.mkdtemp()
env = xdg_env(tmp)
data_dir = os.path.join(env["XDG_DATA_HOME"], "com.vorn.app")
# A resources folder of its own, so that the readers it starts are known by their command line.
resources = os.path.join(tmp, "resources")
os.makedirs(resources)
for name in ("native-bin", "libvorn-pdf-engine.so"):
    os.symlink(os.path.join(build_resources, name), os.path.join(resources, name))
documents = [os.path.join(fixtures, "pdf", "text.pdf"), os.path.join(fixtures, "docx", "stored.docx")]
failures = []


def fail(road, round_no, what):
    failures.append("%s round %d (seed %d): %s" % (road, round_no, seed, what))
    print("FAIL " + failures[-1], flush=True)


def readers():
    """Pids of the live (not zombie) readers started for this test's resources."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            cmdline = open("/proc/%s/cmdline" % pid, "rb").read().split(b"\0")
            state = open("/proc/%s/stat" % pid).read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if len(cmdline) > 2 and cmdline[0].endswith(b"vorn-pdf-reader") and cmdline[2] == resources.encode() \
                and state != "Z":
            found.append(int(pid))
    return found


def children_of(pid):
    found = []
    for child in filter(str.isdigit, os.listdir("/proc")):
        try:
            fields = open("/proc/%s/stat" % child).read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid and fields[0] != "Z":
            found.append(int(child))
    return found


def run_and_kill(road, round_no, first, next_command):
    """Starts the probe, sends `first` and waits for its answer, then keeps WINDOW commands from
    `next_command()` in flight until a random moment, when the probe gets SIGKILL. Answers
    {line id: answer} for every line answered before the kill and the commands sent by line id."""
    probe = KilledProbe(probe_bin, ["--resources", resources], env, os.path.join(tmp, "log"))
    sent, answers = {}, {}
    try:
        sent[probe.send(*first)] = first
        _, out = probe.answer(probe.sent, 120)
        answers[out["id"]] = out
        kill_at = time.monotonic() + rng.uniform(0, MAX_DELAY_S)
        while time.monotonic() < kill_at:
            while len(sent) - len(answers) < WINDOW:
                command = next_command(answers)
                sent[probe.send(*command)] = command
            try:
                _, out = probe.lines.get(timeout=max(0.001, kill_at - time.monotonic()))
            except Exception:
                continue
            if "id" in out:
                answers[out["id"]] = out
        children = children_of(probe.proc.pid)
        probe.proc.send_signal(signal.SIGKILL)
        probe.proc.wait()
        time.sleep(0.05)  # lets the reading thread take in what the app wrote before it died
        # Answers already written before the kill still count as acknowledged.
        while not probe.lines.empty():
            _, out = probe.lines.get()
            if "id" in out:
                answers[out["id"]] = out
    finally:
        probe.kill()
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline and (readers() or any(alive(c) for c in children)):
        time.sleep(0.02)
    left = sorted(set(readers() + [c for c in children if alive(c)]))
    if left:
        fail(road, round_no, "processes outlived the killed app: %s" % left)
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
    return sent, answers


def alive(pid):
    try:
        state = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z"


def open_db(name):
    return sqlite3.connect(os.path.join(data_dir, name))


def integrity(db):
    return [row[0] for row in db.execute("PRAGMA integrity_check")]


def note_content(title, version):
    # Long enough to span several database pages, so a half-written row would show.
    return ("%s v%d " % (title, version)) * 700


# ---- Notes: a note created, then updated over and over, in every round.
notes = {}  # title -> {"sent": [contents], "acked": index of the last acknowledged version or -1}
started = time.monotonic()
for round_no in range(ROUNDS):
    title = "kill-note-%d" % round_no
    note = notes[title] = {"sent": [note_content(title, 0)], "acked": -1}
    ids = {}

    def next_update(answers, note=note, title=title, ids=ids):
        ids.setdefault("id", answers[1]["ok"]["id"])
        note["sent"].append(note_content(title, len(note["sent"])))
        return ("update_note", {"id": ids["id"], "content": note["sent"][-1]})

    probe_sent, answers = run_and_kill("notes", round_no, ("create_note", {"title": title, "content": note["sent"][0]}),
                                       next_update)
    for line, out in answers.items():
        if "ok" not in out:
            fail("notes", round_no, "line %d answered %r" % (line, out))
            continue
        cmd, args = probe_sent[line]
        note["acked"] = max(note["acked"], note["sent"].index(args["content"]))
    db = open_db("notes.db")
    try:
        check = integrity(db)
        if check != ["ok"]:
            fail("notes", round_no, "integrity check: %s" % check)
        stored = dict(db.execute("SELECT title, content FROM notes WHERE title LIKE 'kill-note-%'"))
    finally:
        db.close()
    for name, kept in notes.items():
        content = stored.get(name)
        if content is None:
            if kept["acked"] >= 0:
                fail("notes", round_no, "%s: acknowledged (version %d) and lost" % (name, kept["acked"]))
            continue
        if content not in kept["sent"]:
            fail("notes", round_no, "%s: stored text is none of the versions sent (torn? %d chars: %r...)"
                 % (name, len(content), content[:60]))
            continue
        version = kept["sent"].index(content)
        if version < kept["acked"]:
            fail("notes", round_no, "%s: holds version %d, version %d was acknowledged" % (name, version, kept["acked"]))
        # What the round left is what later rounds must find.
        kept["sent"], kept["acked"] = [content], 0
print("notes: %d rounds, %.1f s" % (ROUNDS, time.monotonic() - started), flush=True)

# ---- Documents: imports of a PDF and a DOCX, several at once, in every round.
acked = {}  # attachment id -> (fileName, content) as the import answered them
whole = {}  # fileName -> content, from the first acknowledged import of each file
started = time.monotonic()
turn = [0]


def next_import(answers):
    turn[0] += 1
    return ("upload_context_attachment", {"filePath": documents[turn[0] % len(documents)], "token": None})


for round_no in range(ROUNDS):
    _, answers = run_and_kill("documents", round_no, ("get_context_attachments", {}), next_import)
    for line, out in sorted(answers.items()):
        if line == 1:
            continue
        if "ok" not in out:
            fail("documents", round_no, "line %d answered %r" % (line, out))
            continue
        row = out["ok"]
        acked[row["id"]] = row["fileName"]
    db = open_db("resume.db")
    try:
        check = integrity(db)
        if check != ["ok"]:
            fail("documents", round_no, "integrity check: %s" % check)
        stored = {row[0]: (row[1], row[2]) for row in db.execute("SELECT id, fileName, content FROM context_attachments")}
    finally:
        db.close()
    for attachment, file_name in acked.items():
        if attachment not in stored:
            fail("documents", round_no, "import %d (%s) acknowledged and lost" % (attachment, file_name))
        elif stored[attachment][0] != file_name:
            fail("documents", round_no, "import %d: %s acknowledged, %s stored" % (attachment, file_name,
                                                                                   stored[attachment][0]))
    for attachment, (file_name, content) in stored.items():
        whole.setdefault(file_name, content)
        if content != whole[file_name] or not content:
            fail("documents", round_no, "import %d (%s) not whole: %d chars, %d expected"
                 % (attachment, file_name, len(content), len(whole[file_name])))
print("documents: %d rounds, %d imports acknowledged, %.1f s" % (ROUNDS, len(acked), time.monotonic() - started),
      flush=True)

shutil.rmtree(tmp, ignore_errors=True)
if failures:
    print("kill table: %d failures (seed %d)" % (len(failures), seed))
    sys.exit(1)
print("kill table: ok")
