#!/usr/bin/env bash
# The Ask window as a signed-in user meets it, against the local test services:
# opened from the HUB, a typed question answered as a stream and stored in the
# real conversations.db (one "ask" conversation, both messages, the answer's
# tokens); then, in a cleared view, "Analyze my screen" sends the prompt with a
# JPEG of the screen to the vision endpoint and shows its answer; after a
# restart the analyze-screen shortcut reaches a window that is still opening,
# and the history lists the conversation again.
# Usage: ask_window_e2e.sh VORN SERVICES ARTIFACTS
set -euo pipefail

vorn=$1
services=$2
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$3/ask_window"
e2e_start_display
e2e_start_services "$services"
# A returning user with a microphone: the onboarding goes straight to the HUB.
e2e_seed_tutorial_done
e2e_start_pulseaudio
# The token the test services accept.
export VORN_DEV_AUTH_TOKEN=test-token

conversations_db() { find "$XDG_DATA_HOME" -name conversations.db | head -n1; }
sql() { sqlite3 "$(conversations_db)" "$1"; }
requests_to() { curl -sf "$base/__control/requests" | jq -c --arg p "$1" '[.[] | select(.path == $p)]'; }

question='What is the capital of France?'
# The services echo the last message in deltas cut after each blank, then
# report 10 prompt tokens plus one per delta.
answer="Echo: $question"
answer_tokens=$((10 + $(wc -w <<<"$answer")))

# Sets the question box's value as typing does and tells React about it.
type_question_js() {
  printf 'const el = document.querySelector("[data-view=input] [data-field=ask-input]"); const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set; set.call(el, %s); el.dispatchEvent(new Event("input", {bubbles: true})); return true' "$1"
}
answer_shown_js() {
  printf 'const m = [...document.querySelectorAll("[data-view=input] [data-message-from=assistant]")]; return document.querySelector("[data-view=input]").dataset.busy === "false" && m.some((e) => e.textContent.includes(%s))' "$1"
}

open_ask() {
  wait_page main 'return !!document.querySelector("[data-view=hub] [data-action=ask]")' 90 || fail "the HUB never showed its Ask button"
  page_value main 'document.querySelector("[data-view=hub] [data-action=ask]").click(); return true' >/dev/null ||
    fail "could not press the Ask button"
  wait_page input 'return !!document.querySelector("[data-view=input] [data-field=ask-input]")' 60 ||
    fail "the Ask window did not open with its question box"
}

e2e_start_app "$vorn" first
open_ask
# The window grows with its content but keeps its question box on the screen.
input_on_screen_js='const reply = JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: "plugin:window|outer_position", args: {}})));
  const box = document.querySelector("[data-field=ask-input]").getBoundingClientRect();
  return reply.ok.y / devicePixelRatio + box.bottom <= screen.height && window.innerHeight > 400'
wait_page input "$input_on_screen_js" 20 || fail "the question box is not on the screen, or the window never grew"

# A typed question, sent with the send button, answered as a stream.
page_value input "$(type_question_js "\"$question\"")" >/dev/null || fail "could not type the question"
page_value input 'document.querySelector("[data-view=input] [data-action=ask-send]").click(); return true' >/dev/null ||
  fail "no send button"
wait_page input "$(answer_shown_js "\"$answer\"")" 60 || fail "the streamed answer did not show"
[[ "$(page_value input 'return document.activeElement === document.querySelector("[data-field=ask-input]")')" == true ]] ||
  fail "the question box does not have the focus after the answer"
sleep 1
e2e_screenshot ask-typed-answer

# The request: text chat with the session token, the question last.
chat=$(requests_to /api/ai/openai/stream)
[[ "$(jq length <<<"$chat")" == 1 ]] || fail "expected one text chat request, got: $chat"
[[ "$(jq -r '.[0].headers.authorization // .[0].headers.Authorization' <<<"$chat")" == "Bearer test-token" ]] ||
  fail "the chat request lacks the session token"
last=$(jq -r '.[0].body | fromjson | .messages[-1].content' <<<"$chat")
[[ "$last" == "$question" ]] || fail "the chat request's last message is: $last"

# conversations.db: one "ask" conversation with the question and the answer, in order, and the answer's tokens.
stored_both() { [[ "$(sql "SELECT count(*) FROM conversation_messages")" == 2 ]]; }
wait_for 20 stored_both || fail "conversations.db does not hold both messages: $(sql 'SELECT role, content FROM conversation_messages')"
[[ "$(sql "SELECT count(*) FROM conversations WHERE type = 'ask'")" == 1 ]] ||
  fail "expected one ask conversation: $(sql 'SELECT id, type, title FROM conversations')"
conversation_id=$(sql "SELECT id FROM conversations WHERE type = 'ask'")
rows=$(sql "SELECT role || '|' || content || '|' || type || '|' || ifnull(tokensUsed, 'null') FROM conversation_messages ORDER BY timestamp")
expected_rows="user|$question|text|null
assistant|$answer|text|$answer_tokens"
[[ "$rows" == "$expected_rows" ]] || fail "conversations.db holds: $rows"
[[ "$(sql "SELECT title || '|' || totalTokens FROM conversations")" == "$question|$answer_tokens" ]] ||
  fail "the conversation's title or total: $(sql 'SELECT title, totalTokens FROM conversations')"

# A cleared view, then "Analyze my screen": the vision request carries the prompt, a JPEG of the screen,
# 3000 tokens and the capture time, and its answer shows.
page_value input 'document.querySelector("[data-view=input] [data-action=ask-clear]").click(); return true' >/dev/null ||
  fail "no clear button"
wait_page input 'return !!document.querySelector("[data-view=input] [data-action=ask-analyze-screen]")' 10 ||
  fail "the cleared view does not offer its starts"
before=$(($(date +%s) * 1000))
page_value input 'document.querySelector("[data-view=input] [data-action=ask-analyze-screen]").click(); return true' >/dev/null ||
  fail "could not press Analyze my screen"
wait_page input "$(answer_shown_js '"Echo: Analyze this screen."')" 90 || fail "the screen analysis did not show its answer"
sleep 1
e2e_screenshot ask-screen-answer

vision=$(requests_to /api/ai/openai/vision)
[[ "$(jq length <<<"$vision")" == 1 ]] || fail "expected one vision request, got $(jq length <<<"$vision")"
body=$(jq -r '.[0].body' <<<"$vision")
[[ "$(jq -r .prompt <<<"$body")" == "Analyze this screen. If it contains a question or task, answer or solve it directly. Choose a useful format. For code, use the programming language already asked for in this conversation, otherwise the one of the code or exercise on screen." ]] ||
  fail "the vision prompt is: $(jq -r .prompt <<<"$body")"
[[ "$(jq -r .maxTokens <<<"$body")" == 3000 ]] || fail "maxTokens is $(jq -r .maxTokens <<<"$body")"
captured_at=$(jq -r .capturedAt <<<"$body")
((captured_at >= before - 60000 && captured_at <= $(date +%s) * 1000 + 1000)) || fail "capturedAt is $captured_at"
image=$(jq -r .imageData <<<"$body")
[[ "$image" == data:image/jpeg\;base64,* ]] || fail "the image is not a JPEG data URL: ${image:0:40}"
printf '%s' "${image#data:image/jpeg;base64,}" | base64 -d >"$e2e_artifacts/vision-request.jpg" || fail "the image is not Base64"
magic=$(od -An -N3 -tx1 "$e2e_artifacts/vision-request.jpg" | tr -d ' \n')
[[ "$magic" == ffd8ff ]] || fail "the image does not start as a JPEG does: $magic"
[[ "$(jq -r '.messages[-1].role' <<<"$body")" == user ]] || fail "the vision conversation does not end with the question"
ask_conversations_are() { [[ "$(sql "SELECT count(*) FROM conversations WHERE type = 'ask'")" == "$1" ]]; }
wait_for 20 ask_conversations_are 2 ||
  fail "the screen question did not start a conversation of its own"
e2e_stop_app

# After a restart, the analyze-screen shortcut pressed while no Ask window exists yet: the
# window opens and runs the analysis it finds pending.
e2e_start_app "$vorn" second
wait_page main 'return !!document.querySelector("[data-view=hub] [data-action=ask]")' 90 || fail "the HUB did not come back"
xdotool key --clearmodifiers ctrl+shift+v
wait_page input "$(answer_shown_js '"Echo: Analyze this screen."')" 90 || fail "the shortcut's screen analysis did not show its answer"
[[ "$(jq length <<<"$(requests_to /api/ai/openai/vision)")" == 2 ]] || fail "the shortcut did not make one more vision request"

# The history lists the typed conversation, and opening it shows both messages.
open_ask
page_value input 'document.querySelector("[data-view=input] [data-action=ask-history]").click(); return true' >/dev/null ||
  fail "no history button"
wait_page input "return !!document.querySelector('[data-view=ask-history] [data-conversation-id=\"$conversation_id\"]')" 30 ||
  fail "the history does not list the conversation after a restart"
page_value input "document.querySelector('[data-conversation-id=\"$conversation_id\"] [data-action=conversation-open]').click(); return true" >/dev/null ||
  fail "could not open the conversation"
wait_page input "const t = document.querySelector('[data-field=ask-messages]').textContent; return t.includes('$question') && t.includes('$answer')" 20 ||
  fail "the opened conversation does not show its messages"
sleep 1
e2e_screenshot ask-history
e2e_stop_app
echo "ask_window: ok"
