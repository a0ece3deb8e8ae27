#!/usr/bin/env bash
# Sign-in and sign-out end to end, on a display of its own with a private
# Secret Service and the local test services as the backend, the way a user
# signs in: with no token the sign-in window shows instead of the HUB; its
# "Sign in" button opens the services' sign-in page in the desktop's browser
# (here a stand-in that loads the page and follows its link), whose
# vorn://auth?code=... link the desktop opens with the registered handler, a
# second launch of the app; the running instance trades the code for a token,
# keeps it in the keyring and shows the HUB, and with that token a listening
# session is answered and so is a question in Ask. The next start, after the
# services restarted with the same state folder, finds the token, goes
# straight to the HUB and Ask still answers. Signing out in the settings
# panel's account section, once confirmed, hides every working window, takes
# the token out of the keyring and shows the sign-in window again.
# Usage: sign_in_e2e.sh VORN SERVICES ARTIFACTS
set -euo pipefail

vorn=$1
services=$2
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$3/sign_in"
e2e_start_display
e2e_start_keyring

# The services keep their signing key in a state folder of their own, as
# scripts/run gives them one; each start gets a fresh folder for its pipes.
services_state=$e2e_dir/services-state
services_starts=0
start_services() {
  services_starts=$((services_starts + 1))
  mkdir -p "$e2e_dir/services-$services_starts"
  start_local_services "$e2e_dir/services-$services_starts" "$services" --state-dir "$services_state"
  export VORN_API_URL_DEV=$base VORN_UPDATER_ENDPOINT_DEV=$base/updates/feed VORN_REALTIME_URL_DEV=ws://${base#http://}
}
start_services

visible() { xdotool search --onlyvisible --name "$1"; }
not_visible() { ! xdotool search --onlyvisible --name "$1"; }
token_items() { keyring_items service vorn-app account session-token; }
requests_to() { curl -sf "$base/__control/requests" | jq -c --arg p "$1" '[.[] | select(.path == $p)]'; }
# The services' tokens carry this prefix: none may reach a log.
token_logged() { grep -q 'test-session-' "$e2e_app_log" "$e2e_dir/browser.log" 2>/dev/null; }
# Only the sign-in window is on screen.
sign_in_alone() {
  local shown auth
  mapfile -t shown < <(xdotool search --onlyvisible --class vorn)
  auth=$(xdotool search --onlyvisible --name '^Sign in$' | head -n1)
  ((${#shown[@]} == 1)) && [[ -n "$auth" && "${shown[0]}" == "$auth" ]]
}
click() {
  page_value "$1" "document.querySelector('$2').click(); return true" >/dev/null || fail "could not press $2 in $1"
}

# The desktop's browser: loads the page it is given, as a browser does, and
# hands the page's link back to the desktop, which opens vorn:// links with
# the registered handler.
cat >"$e2e_dir/browser" <<SH
#!/usr/bin/env bash
set -euo pipefail
exec >>"$e2e_dir/browser.log" 2>&1
echo "opened \$1"
page=\$(curl -sfL "\$1")
link=\$(grep -o 'href="vorn://[^"]*"' <<<"\$page" | head -n1 | sed 's/^href="//; s/"\$//; s/&amp;/\&/g')
[[ -n "\$link" ]] || { echo "no vorn:// link in the page"; exit 1; }
echo "following vorn://"
exec xdg-open "\$link"
SH
chmod +x "$e2e_dir/browser"
mkdir -p "$XDG_DATA_HOME/applications"
cat >"$XDG_DATA_HOME/applications/e2e-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Browser
Exec=$e2e_dir/browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
DESKTOP
xdg-mime default e2e-browser.desktop x-scheme-handler/http
xdg-mime default e2e-browser.desktop x-scheme-handler/https
"$(dirname "$0")/../../scripts/register-links" "$vorn"

# A microphone, so the onboarding passes its permissions step and Listen hears something.
e2e_start_pulseaudio

# Ask: the question typed into the question box and sent with its button,
# until the services' streamed echo shows.
ask() {
  local question=$1
  wait_page input 'return !!document.querySelector("[data-view=input] [data-field=ask-input]")' 60 ||
    fail "the Ask window has no question box"
  page_value input "const el = document.querySelector('[data-view=input] [data-field=ask-input]'); const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set; set.call(el, $(jq -cn --arg q "$question" '$q')); el.dispatchEvent(new Event('input', {bubbles: true})); return true" >/dev/null ||
    fail "could not type the question"
  click input '[data-view=input] [data-action=ask-send]'
  wait_page input "const m = [...document.querySelectorAll('[data-view=input] [data-message-from=assistant]')]; return document.querySelector('[data-view=input]').dataset.busy === 'false' && m.some((e) => e.textContent.includes($(jq -cn --arg a "Echo: $question" '$a')))" 60 ||
    fail "the question was not answered: $(page input 'return document.querySelector("[data-view=input]").innerText')"
}
# Every call of the path carried a token the services minted.
minted_bearer() {
  local calls
  calls=$(requests_to "$1")
  jq -e 'length >= 1 and all(.[]; .headers.authorization | startswith("Bearer test-session-"))' >/dev/null <<<"$calls" ||
    fail "the calls to $1 lack the signed-in token: $(jq -c '[.[].headers.authorization | .[0:21]]' <<<"$calls")"
}

# ---- first start: no token anywhere. The welcome comes first.
e2e_start_app "$vorn" run1
e2e_pass_welcome
wait_for 90 visible '^Sign in$' || fail "no sign-in window"
not_visible '^Vorn$' || fail "the HUB shows before sign-in"
[[ -z "$(token_items)" ]] || fail "a token is in the keyring before sign-in"

# The sign-in window's own button opens the browser on the services' page.
wait_page auth 'return !!document.querySelector("[data-view=auth] button:not([disabled])")' 60 ||
  fail "the sign-in window has no sign-in button"
click auth '[data-view=auth] button'
wait_for 30 grep -q 'following vorn://' "$e2e_dir/browser.log" ||
  fail "the browser did not follow the sign-in page: $(cat "$e2e_dir/browser.log" 2>&1)"
grep -qxF "opened $base/signin?redirect=electron" "$e2e_dir/browser.log" ||
  fail "the browser was opened on: $(cat "$e2e_dir/browser.log")"
wait_for 30 grep -q 'second launch received' "$e2e_app_log" || fail "the link did not reach the first instance"
wait_for 60 visible '^Vorn$' || fail "no HUB after sign-in"
# Counted once the HUB is up: the link's arrival is logged before its exchange is sent.
exchanges=$(requests_to /api/auth/electron/exchange | jq length)
((exchanges == 1)) || fail "expected one code exchange, saw $exchanges"
wait_for 30 not_visible '^Sign in$' || fail "the sign-in window stayed"
[[ -n "$(token_items)" ]] || fail "the token is not in the keyring after sign-in"

# Listen with the new token: the stand-in's speaker asks, the window answers.
wait_page main 'return !!document.querySelector("[data-view=hub] [data-action=listen]")' 90 || fail "the HUB never showed its Listen button"
click main '[data-view=hub] [data-action=listen]'
wait_page listen 'return !!document.querySelector("[data-view=listen] [data-action=listen-toggle]")' 60 ||
  fail "the Listen window did not open"
click listen '[data-action=listen-toggle]'
wait_page listen 'return document.querySelector("[data-view=listen]").dataset.listening === "true"' 60 ||
  fail "the session did not start: $(page listen 'return document.body.innerText')"
wait_page listen 'return document.querySelector("[data-view=listen-answer] [data-field=listen-answer-text]")?.innerText.includes("greatest strength")' 60 ||
  fail "the question was not answered: $(page listen 'return document.body.innerText')"
minted_bearer /api/ai/openai/realtime-session
minted_bearer /api/ai/openai/question-detection
click listen '[data-action=listen-toggle]'
wait_page listen 'return document.querySelector("[data-view=listen]").dataset.listening === "false"' 30 ||
  fail "the session did not stop"

# Ask with the same token.
click main '[data-view=hub] [data-action=ask]'
ask 'What is the capital of France?'
minted_bearer /api/ai/openai/stream
sleep 1
e2e_screenshot signed-in-answered
token_logged && fail "the token was logged"
e2e_stop_app

# ---- second start, against the services restarted with the same state: the
# keyring has the token, and it still works.
stop_local_services
start_services
e2e_start_app "$vorn" run2
wait_for 90 visible '^Vorn$' || fail "no HUB with a stored token"
not_visible '^Sign in$' || fail "sign-in asked again with a stored token"
wait_page main 'return !!document.querySelector("[data-view=hub] [data-action=settings]")' 60 ||
  fail "the HUB's page has no settings button"

# Two working windows up: Ask, answering with the stored token, and the settings panel, both from the HUB.
click main '[data-action=ask]'
wait_page input 'return !!document.querySelector("[data-view=input]")' 60 || fail "the Ask window did not open"
ask 'Still signed in?'
minted_bearer /api/ai/openai/stream
click main '[data-action=settings]'
wait_page panel 'return !!document.querySelector("[data-view=panel] [data-action=tab-account]")' 60 ||
  fail "the settings panel has no Account tab"
click panel '[data-action=tab-account]'
wait_page panel 'return !!document.querySelector("[data-view=panel] [data-action=sign-out]")' 30 ||
  fail "the settings panel shows no sign-out button"
e2e_screenshot signed-in

# Sign out from the account section, and confirm.
click panel '[data-action=sign-out]'
wait_page panel 'return !!document.querySelector("[role=dialog] [data-action=confirm]")' 10 ||
  fail "no confirmation after pressing sign out"
[[ -n "$(token_items)" ]] || fail "the token left before the sign-out was confirmed"
click panel '[role=dialog] [data-action=confirm]'
wait_for 60 sign_in_alone || fail "after sign-out the screen shows $(xdotool search --onlyvisible --class vorn | wc -l) windows, not the sign-in window alone"
wait_for 30 test -z "$(token_items)" || fail "the token is still in the keyring after sign-out"
wait_page main 'return !document.querySelector("[data-view=hub]")' 30 || fail "main still shows the HUB after sign-out"
wait_page auth 'return !!document.querySelector("[data-view=auth]")' 30 || fail "the sign-in window shows no sign-in view"
e2e_screenshot signed-out
token_logged && fail "the token was logged"
e2e_stop_app
echo "sign-in: ok"
