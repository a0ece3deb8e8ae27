#!/usr/bin/env python3
"""Screen watch, chat frames and a vision question through vorn-probe on fake
screens, against the local test services: monitors as listed, one fresh watch
frame, a chat frame reused or captured anew, the reset when the Ask window is
hidden, and a vision answer streamed to its window only."""
import base64, json, os, subprocess, sys, tempfile, time

services_bin, probe_bin = sys.argv[1], sys.argv[2]
tmp = tempfile.mkdtemp()
env = dict(os.environ)
for name in ("XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
    env[name] = os.path.join(tmp, name.lower())
    os.makedirs(env[name], mode=0o700)

services = subprocess.Popen([services_bin], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
base = services.stdout.readline().strip()
assert base.startswith("http://127.0.0.1:"), base
env["VORN_API_URL_DEV"] = base

probe = subprocess.Popen([probe_bin, "--screens", "7:2560x1440*=Studio,9:1280x1024"], env=env,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(os.path.join(tmp, "log"), "w"),
                         text=True)
events, line_id = [], 0


def ask(cmd, args=None, window="input"):
    """Sends one command and reads up to its answer; events are kept."""
    global line_id
    line_id += 1
    probe.stdin.write(json.dumps({"window": window, "cmd": cmd, "args": args or {}}) + "\n")
    probe.stdin.flush()
    while True:
        out = json.loads(probe.stdout.readline())
        if "event" in out:
            events.append(out)
        elif out["id"] == line_id:
            return out


def ok(cmd, args=None, window="input"):
    answer = ask(cmd, args, window)
    assert "ok" in answer, (cmd, answer)
    return answer["ok"]


def eventually(check, limit=10.0):
    until = time.time() + limit
    while time.time() < until:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("not within the limit")


try:
    monitors = ok("list_capture_monitors")
    assert monitors == [
        {"id": 7, "name": "Studio", "width": 2560, "height": 1440, "primary": True},
        {"id": 9, "name": "Unknown Monitor 9", "width": 1280, "height": 1024, "primary": False},
    ], monitors
    assert ok("get_permissions_status") == {"screen": "granted", "accessibility": "granted", "platform": "linux"}
    assert ok("request_screen_capture_access") is True

    # Without the Ask window nothing is captured.
    assert ask("capture_chat_frame", {"monitorId": 7})["err"] == "Screen capture cancelled"
    ok("open_input_window", window="main")

    ok("start_screen_watch", {"monitorId": 7})
    frame = eventually(lambda: (ok("screen_watch_status")["frames"] or [None])[0])
    image = ok("screen_watch_image", {"id": frame["id"]})
    assert image.startswith("data:image/jpeg;base64,"), image[:40]
    jpeg = base64.b64decode(image.split(",", 1)[1], validate=True)
    assert jpeg[:2] == b"\xff\xd8", jpeg[:4]

    # A fresh watch frame of the same monitor is handed out as it is; another
    # monitor gets a capture of its own, and the watch keeps following 7.
    reused = ok("capture_chat_frame", {"monitorId": 7, "maxAgeMs": 1500})
    status = ok("screen_watch_status")
    if status["frames"] and status["frames"][0]["id"] == reused["id"]:
        assert status["manualFrame"] == reused, status
    other = ok("capture_chat_frame", {"monitorId": 9, "maxAgeMs": 1500})
    assert other["id"] not in (frame["id"], reused["id"]), other
    assert list(other) == ["id", "capturedAt"], other
    status = ok("screen_watch_status")
    assert status["active"] and status["manualFrame"] == other, status
    assert ok("screen_watch_image", {"id": other["id"]}).startswith("data:image/jpeg;base64,")

    # Hiding the Ask window resets the watch.
    ok("close_input_window", window="input")
    assert ok("screen_watch_status") == {"active": False, "frames": [], "manualFrame": None, "error": None}
    assert ask("screen_watch_image", {"id": other["id"]})["err"] == "Screen capture expired"

    # A vision question streams to its window only, with one end.
    events.clear()
    ok("stream_vision_chat", {"prompt": "what is this", "imageData": image, "token": "test-token",
                              "maxTokens": 3000, "messages": [{"role": "user", "content": "what is this"}],
                              "capturedAt": other["capturedAt"]})
    chat = [e for e in events if e["event"].startswith("text-chat")]
    assert all(e["target"] == "input" for e in chat), chat
    assert "".join(e["payload"] for e in chat if e["event"] == "text-chat-chunk") == "Echo: what is this", chat
    ends = [e["payload"] for e in chat if e["event"] == "text-chat-end"]
    assert len(ends) == 1 and chat[-1]["event"] == "text-chat-end", chat
    assert ends[0]["model"] is None and ends[0]["success"] is True, ends

    sent = json.loads(subprocess.run(["curl", "-sf", base + "/__control/requests"], capture_output=True,
                                     text=True, check=True).stdout)
    vision = [r for r in sent if r["path"] == "/api/ai/openai/vision"]
    assert len(vision) == 1, vision
    body = json.loads(vision[0]["body"])
    assert body["capturedAt"] == other["capturedAt"] and body["detail"] == "auto", body
    assert "x-vorn-usage-feature" not in vision[0]["headers"], vision[0]["headers"]
finally:
    probe.stdin.close()
    probe.wait(timeout=30)
    services.stdin.close()
    services.wait(timeout=30)

log = open(os.path.join(tmp, "log")).read()
assert "test-token" not in log, "a log line carries the session token"
assert "[vision] request started structured=true image: header=data:image/jpeg;base64 bytes=" in log, log
assert "size=1920x1080" in log, log
print("screen watch: ok")
