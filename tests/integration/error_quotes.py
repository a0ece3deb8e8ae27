#!/usr/bin/env python3
"""A command refusing a value quotes at most its first 200 bytes: a 1 MB
argument gives a short error that starts as it always did."""
import json, os, shutil, subprocess, sys, tempfile

probe_bin = sys.argv[1]
tmp = tempfile.mkdtemp()
env = dict(os.environ)
for name in ("XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
    env[name] = os.path.join(tmp, name.lower())
    os.makedirs(env[name], mode=0o700)

huge = "é" + "x" * 1_000_000  # a two-byte character first: the cut keeps characters whole
kind = {"kind": huge, "language": "en", "target": "Engineer", "depth": 1, "context": "", "exchanges": []}
# (command, arguments, how the error starts)
cases = [
    ("dock_drag_start", {"window": huge, "mouseX": 1, "mouseY": 1},
     "invalid args `window` for command `dock_drag_start`: unknown variant `é"),
    ("dock_drag_move", {"window": huge, "mouseX": 1, "mouseY": 1},
     "invalid args `window` for command `dock_drag_move`: unknown variant `é"),
    ("dock_drag_end", {"window": huge}, "invalid args `window` for command `dock_drag_end`: unknown variant `é"),
    ("training_turn", {"request": kind, "token": "t"},
     "invalid args `request` for command `training_turn`: unknown variant `é"),
    ("practice_review", {"request": kind, "token": "t"},
     "invalid args `request` for command `practice_review`: unknown variant `é"),
    ("practice_prep_sheet", {"request": kind, "token": "t"},
     "invalid args `request` for command `practice_prep_sheet`: unknown variant `é"),
    ("update_dock_preferences", {"iconStyle": huge}, "Unknown icon style: é"),
    ("register_app_shortcut", {"shortcutType": "listen", "accelerator": "Ctrl+" + huge}, "Shortcut 'Ctrl+é"),
    ("register_app_shortcut", {"shortcutType": huge, "accelerator": "Ctrl+Shift+L"}, "Unknown shortcut type: é"),
    ("open_settings_pane", {"kind": huge}, "Unknown permission kind: é"),
]
lines = "".join(json.dumps({"window": "main", "cmd": cmd, "args": args}) + "\n" for cmd, args, _ in cases)
try:
    out = subprocess.run([probe_bin], input=lines, env=env, capture_output=True, text=True, timeout=100).stdout
    answers = {}
    for line in out.splitlines():
        message = json.loads(line)
        if "id" in message:
            answers[message["id"]] = message
    failures = []
    for number, (cmd, _, start) in enumerate(cases, 1):
        error = answers.get(number, {}).get("err", "")
        if not error.startswith(start) or len(error.encode()) > 600:
            failures.append(f"{cmd}: {error[:300]!r} ({len(error)} characters)")
    if failures:
        sys.exit("FAIL:\n" + "\n".join(failures))
    print("error quotes: ok")
finally:
    shutil.rmtree(tmp)
