#!/usr/bin/env bash
# A practice end to end, as a signed-in user runs it: the Practice window
# opened from the HUB's page, an interview target filled in, Continue, Start;
# the local services' scripted interviewer greets, hears the tone of a private
# sound source through the page's own microphone capture, says goodbye with
# the end marker; the review appears and "Save to Notes" stores it in
# notes.db with its title, tags and transcript; the head shows the text logo;
# the tokens used are in usage-outbox.db.
# Usage: practice_window_e2e.sh VORN SERVICES ARTIFACTS
set -euo pipefail

vorn=$1
services=$2
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$3/practice_window"
e2e_start_display
e2e_start_services "$services"
export VORN_REALTIME_URL_DEV=${base/http:/ws:}
e2e_start_pulseaudio
pactl load-module module-sine-source source_name=vorn_tone frequency=440 >/dev/null || fail "no tone source"
pactl set-default-source vorn_tone
e2e_seed_tutorial_done
curl -sf -X POST "$base/__control/valid-token" -d '{"token":"practice-e2e-token"}' >/dev/null
# The answer's turn comes after four blocks that carry the tone, however long
# a busy machine takes to deliver them; silent blocks before them do not count.
curl -sf -X POST "$base/__control/realtime" -d '{"voice":{"soundLevel":300}}' >/dev/null
export VORN_DEV_AUTH_TOKEN=practice-e2e-token
data=$XDG_DATA_HOME/com.vorn.app

# Sets a React-controlled input's value and tells React about it.
set_input_js() {
  printf 'const el = document.querySelector(%s); const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set; set.call(el, %s); el.dispatchEvent(new Event("input", {bubbles: true})); return true' "$1" "$2"
}
press() {
  page_value practice "const el = document.querySelector($(jq -rn --arg s "$1" '$s|@json')); if (!el || el.disabled) return false; el.click(); return true" |
    grep -qx true || fail "could not press $1"
}

e2e_start_app "$vorn" practice_window
wait_page main 'return !!document.querySelector("[data-view=hub]")' 90 || fail "main never showed the HUB"
page_value main 'await window.__VORN__.post(JSON.stringify({ cmd: "open_practice_window", args: {} })); return true' >/dev/null ||
  fail "could not open the Practice window"
wait_page practice 'return !!document.querySelector("[data-view=practice-setup][data-step=\"1\"]")' 60 ||
  fail "the Practice window did not show its setup"

page_value practice 'return !!document.querySelector("[data-action=practice-continue]").disabled' | grep -qx true ||
  fail "Continue is enabled on an empty form"
page_value practice "$(set_input_js '"[data-field=practice-target]"' '"Backend engineer"')" >/dev/null || fail "could not type the target"
press '[data-action=practice-continue]'
wait_page practice 'return !!document.querySelector("[data-view=practice-setup][data-step=\"2\"]")' 10 || fail "step 2 did not open"
press '[data-action=practice-start]'

wait_page practice 'return !!document.querySelector("[data-view=practice-live]")' 60 || fail "the session never went live"
e2e_screenshot practice-live
wait_page practice 'return !!document.querySelector("[data-view=practice-review][data-state=ready]")' 90 ||
  fail "the review never appeared"
e2e_screenshot practice-review
logo=$(page_value practice 'const a = document.querySelector("[data-view=practice-avatar]"); return a ? a.dataset.avatar + ":" + a.dataset.reason : ""') ||
  fail "no avatar"
[[ "$logo" == '"logo:software"' ]] || fail "the avatar is not the text logo for software GL: $logo"

press '[data-action=practice-save]'
wait_page practice 'return document.querySelector("[data-action=practice-save]").disabled' 20 || fail "the review was not saved"
sleep 0.5
python3 - "$data/notes.db" <<'PY' || fail "notes.db does not hold the review"
import json, sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute(
    "SELECT title, tags, noteType, status, transcript, content FROM notes WHERE title LIKE 'Practice — %'").fetchall()
assert len(rows) == 1, rows
title, tags, note_type, status, transcript, content = rows[0]
assert title == "Practice — Backend engineer", title
assert json.loads(tags) == ["practice", "interview"], tags
assert (note_type, status) == ("manual", "ready"), (note_type, status)
assert transcript == ("Vorn: Hello, thanks for joining. Tell me about a recent project.\n\n"
                      "You: I built a search service.\n\n"
                      "Vorn: Thank you, that is all for today. The practice is over."), transcript
assert "end_interview" not in content, content
PY

python3 - "$data/usage-outbox.db" <<'PY' || fail "usage-outbox.db does not hold the practice's tokens"
import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute("SELECT reservation, total FROM listen_usage_outbox").fetchall()
assert len(rows) == 1 and rows[0][1] == 420, rows
PY

curl -sf "$base/__control/realtime/frames" >"$e2e_dir/frames.json"
python3 - "$e2e_dir/frames.json" <<'PY' || fail "the interviewer did not receive what the page must send"
import base64, json, math, struct, sys
frames = [json.loads(f["data"]) for f in json.load(open(sys.argv[1])) if f["kind"] == "text"]
assert frames[0]["type"] == "session.update", frames[0]
session = frames[0]["session"]
assert session["type"] == "realtime" and session["output_modalities"] == ["audio"], session
assert session["audio"]["input"]["turn_detection"]["create_response"] is True, session
assert session["tools"][0]["name"] == "end_interview", session
assert "Role or objective: Backend engineer" in session["instructions"], session["instructions"][-400:]
assert frames[1] == {"type": "response.create"}, frames[1]
appends = [f for f in frames if f["type"] == "input_audio_buffer.append"]
assert len(appends) >= 4, [f["type"] for f in frames]
def rms(block):
    pcm = base64.b64decode(block["audio"])
    samples = struct.unpack("<%dh" % (len(pcm) // 2), pcm)
    return len(samples), math.sqrt(sum(s * s for s in samples) / len(samples))
levels = [rms(a) for a in appends]
print("appended blocks (samples, rms):", levels)
assert any(level > 300 for _, level in levels), levels
assert "input_audio_buffer.clear" in [f["type"] for f in frames]
PY
e2e_stop_app
