#!/usr/bin/env bash
# The Listen window as a user meets it: opened from the HUB, the audio check
# hears a tone, a session starts against the realtime stand-in, the transcript
# and the answer with its cue show, a typed follow-up is answered, and the stop
# closes the socket and leaves the automatic note and the "listen"
# conversation. A second run, with the page capturing the microphone itself,
# checks the size of the page's audio blocks.
# Usage: listen_window_e2e.sh VORN SERVICES ARTIFACTS
set -euo pipefail

vorn=$1
services=$2
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$3/listen_window"
e2e_start_display
e2e_start_services "$services"
export VORN_REALTIME_URL_DEV=ws://${base#http://}
e2e_seed_tutorial_done
e2e_start_pulseaudio
# The test services' own valid token.
export VORN_DEV_AUTH_TOKEN=test-token

tone_pid=
play_tone() {
  LC_ALL=C awk 'BEGIN {
    pi = atan2(0, -1); rate = 48000
    for (;;) for (i = 0; i < rate; i++) {
      v = int(16000 * sin(2 * pi * 440 * i / rate)); if (v < 0) v += 65536
      printf "%c%c", v % 256, int(v / 256)
    }
  }' | pacat --playback --device=vorn_e2e --format=s16le --rate=48000 --channels=1 --latency-msec=20 \
    2>"$e2e_dir/tone.log" &
  tone_pid=$!
}
stop_tone() {
  [[ -n "$tone_pid" ]] || return 0
  kill "$tone_pid" 2>/dev/null || true
  wait "$tone_pid" 2>/dev/null || true
  tone_pid=
}
trap 'stop_tone; e2e_stop_all' EXIT

data_file() { find "$XDG_DATA_HOME" -name "$1" | head -n1; }
sql() { sqlite3 "$(data_file "$1")" "$2"; }
frames() { curl -sf "$base/__control/realtime/frames"; }
click() { page_value listen "document.querySelector('$1').click(); return true" >/dev/null || fail "could not press $1"; }
# Sets a React-controlled input's value and tells React about it.
set_input() {
  page_value listen "const el = document.querySelector('$1'); const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set; set.call(el, $2); el.dispatchEvent(new Event('input', {bubbles: true})); return true" >/dev/null ||
    fail "could not type into $1"
}

open_listen() {
  wait_page main 'return !!document.querySelector("[data-view=hub] [data-action=listen]")' 90 || fail "the HUB never showed its Listen button"
  page_value main 'document.querySelector("[data-view=hub] [data-action=listen]").click(); return true' >/dev/null ||
    fail "could not press the Listen button"
  wait_page listen 'return !!document.querySelector("[data-view=listen] [data-action=listen-toggle]")' 60 ||
    fail "the Listen window did not open"
}

start_listening() {
  click '[data-action=listen-toggle]'
  wait_page listen 'return document.querySelector("[data-view=listen]").dataset.listening === "true"' 60 ||
    fail "the session did not start: $(page listen 'return document.body.innerText')"
}

stop_listening() {
  click '[data-action=listen-toggle]'
  wait_page listen 'return document.querySelector("[data-view=listen]").dataset.listening === "false"' 30 ||
    fail "the session did not stop"
}

# ---- the first run: native capture ----
# A question long enough for an automatic note (40 characters at least).
question='What is your greatest strength as an engineer?'
curl -sf -X POST "$base/__control/realtime" -d "$(jq -cn --arg q "$question" \
  '{turns: [{deltas: ["What is your greatest", " strength as an engineer?"], transcript: $q}],
    responses: [{deltas: ["I solve", " hard problems."], totalTokens: 42}]}')" >/dev/null ||
  fail "could not script the realtime stand-in"
play_tone
e2e_start_app "$vorn" first
open_listen
for mode in free meeting interview; do
  wait_page listen "return !!document.querySelector('[data-action=listen-mode][data-mode=$mode]')" 5 || fail "no $mode mode button"
done
click '[data-action=listen-mode][data-mode=free]'
wait_page listen 'return document.querySelector("[data-action=listen-mode][data-mode=free]").getAttribute("aria-pressed") === "true"' 10 ||
  fail "the free mode is not shown"

# The audio check hears the tone through the microphone.
click '[data-action=listen-audio-check]'
wait_page listen 'return document.querySelector("[data-view=listen-audio-check]")?.dataset.state === "audio_check_detected"' 30 ||
  fail "the audio check did not detect the tone: $(page listen 'return document.querySelector("[data-view=listen-audio-check]")?.dataset.state')"

start_listening
wait_page listen 'return document.querySelector("[data-view=listen-transcript]").innerText.includes("greatest strength as an engineer?")' 60 ||
  fail "no transcript line: $(page listen 'return document.body.innerText')"
# The stand-in answers "Answer: <question>"; the window shows the section
# headed "Answer" in place of the whole text.
wait_page listen 'return document.querySelector("[data-view=listen-answer] [data-field=listen-answer-text]")?.innerText.includes("greatest strength as an engineer?")' 60 ||
  fail "no answer: $(page listen 'return document.body.innerText')"
wait_page listen 'return document.querySelector("[data-view=listen-cues] li")?.innerText.includes("greatest strength")' 30 ||
  fail "no cue: $(page listen 'return document.querySelector("[data-view=listen-cues]").innerText')"
wait_page listen 'return document.querySelectorAll("[data-view=listen-requests] [data-request-id]").length >= 1' 10 ||
  fail "the request is not listed"
sleep 1
e2e_screenshot listen-window
# Not blank: a screen of one colour has no spread.
spread=$(convert "$e2e_artifacts/listen-window.png" -format '%[fx:standard_deviation]' info:)
awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' || fail "the screenshot is blank (spread $spread)"

# A typed follow-up, answered by the stand-in's realtime response.
wait_page listen 'return !!document.querySelector("[data-action=listen-follow-up]")' 30 || fail "no follow-up field"
set_input '[data-action=listen-follow-up]' '"Give one example"'
click '[data-action=listen-follow-up-send]'
wait_page listen 'return document.querySelector("[data-view=listen-answer] [data-field=listen-answer-text]")?.innerText.includes("I solve hard problems.")' 60 ||
  fail "the follow-up was not answered: $(page listen 'return document.body.innerText')"
frames | jq -e '[.[] | select(.kind == "text") | .data | fromjson | select(.type == "response.create")] | length >= 1' >/dev/null ||
  fail "no response.create reached the stand-in"

stop_listening
wait_for 20 bash -c "curl -sf '$base/__control/realtime/frames' | jq -e 'any(.[]; .kind == \"close\")'" ||
  fail "no close frame reached the stand-in"

# The automatic note and the session's conversation.
note_ready() { [[ -n "$(data_file notes.db)" && "$(sql notes.db "SELECT count(*) FROM notes WHERE noteType = 'automatic'" 2>/dev/null)" -ge 1 ]]; }
wait_for 60 note_ready ||
  fail "no automatic note in notes.db ($(data_file notes.db)): $(sql notes.db 'SELECT noteType, status FROM notes' 2>&1)"
transcript=$(sql notes.db "SELECT transcript FROM notes WHERE noteType = 'automatic' LIMIT 1")
grep -q '^USER: ' <<<"$transcript" || fail "the note's transcript has no USER line: $transcript"
qa=$(sql notes.db "SELECT qa FROM notes WHERE noteType = 'automatic' LIMIT 1")
jq -e '.[0].question | contains("greatest strength")' >/dev/null <<<"$qa" || fail "the note's qa is wrong: $qa"
conversation_ready() { [[ "$(sql conversations.db "SELECT count(*) FROM conversations WHERE type = 'listen'" 2>/dev/null)" == 1 ]]; }
wait_for 20 conversation_ready || fail "no listen conversation"
pair=$(sql conversations.db "SELECT role || '|' || type FROM conversation_messages ORDER BY timestamp LIMIT 2" | tr '\n' ' ')
[[ "$pair" == "user|audio assistant|audio " ]] || fail "the conversation does not hold the question and answer: $pair"
e2e_stop_app
stop_tone

# ---- the second run: the page captures the microphone ----
# WebKit lists no monitor source: a remapped one stands for a microphone.
pactl load-module module-remap-source master=vorn_e2e.monitor source_name=vorn_e2e_mic >/dev/null ||
  fail "could not remap the monitor source"
pactl set-default-source vorn_e2e_mic
curl -sf -X POST "$base/__control/reset" >/dev/null
export VORN_E2E_NO_NATIVE_CAPTURE=1
play_tone
e2e_start_app "$vorn" second
open_listen
[[ "$(page_value listen 'return window.__VORN__.nativeCapture')" == false ]] || fail "the bridge still declares native capture"
rate=$(page_value listen 'const c = new AudioContext(); const r = c.sampleRate; await c.close(); return r')
expected=$((2 * ( (4096 * 24000 * 2 / rate + 1) / 2 )))
start_listening
# Base64 decoding through jq counts characters, so measure the bytes in the shell.
sizes() {
  frames | jq -r '.[] | select(.kind == "text") | .data | fromjson | select(.type == "input_audio_buffer.append") | .audio' |
    while read -r audio; do printf '%s' "$audio" | base64 -d | wc -c; done | sort -u | tr '\n' ' '
}
has_page_blocks() { sizes | grep -qw "$expected"; }
wait_for 60 has_page_blocks || fail "no page blocks of $expected bytes (rate $rate); sizes seen: $(sizes)"
sizes | grep -qw 8194 || fail "no native blocks of 8,194 bytes beside the page's; sizes seen: $(sizes)"
# Quitting while still live: the captures end with the app, which exits cleanly.
e2e_stop_app
echo "listen_window: ok"
