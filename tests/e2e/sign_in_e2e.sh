#!/usr/bin/env bash
# Sign-in and sign-out end to end, on a display of its own with a private
# Secret Service and the local test services as the backend: with no token
# the sign-in window shows instead of the HUB; the link vorn://auth?code=...,
# opened by the desktop through the registered handler, reaches the running
# instance, which trades the code for a token, keeps it in the keyring and
# shows the HUB; the next start finds the token and goes straight to the HUB.
# Signing out in the settings panel's account section, once confirmed, hides
# every working window, takes the token out of the keyring and shows the
# sign-in window again. Usage: sign_in_e2e.sh VORN SERVICES ARTIFACTS
set -euo pipefail

vorn=$1
services=$2
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$3/sign_in"
e2e_start_display
e2e_start_keyring
e2e_start_services "$services"
curl -sf -X POST "$base/__control/valid-token" -d '{"token":"exchanged-token"}' >/dev/null

visible() { xdotool search --onlyvisible --name "$1"; }
not_visible() { ! xdotool search --onlyvisible --name "$1"; }
token_items() { keyring_items service vorn-app account session-token; }
# Only the sign-in window is on screen.
sign_in_alone() {
  local shown auth
  mapfile -t shown < <(xdotool search --onlyvisible --class vorn)
  auth=$(xdotool search --onlyvisible --name '^Sign in$' | head -n1)
  ((${#shown[@]} == 1)) && [[ -n "$auth" && "${shown[0]}" == "$auth" ]]
}

# A microphone, so the onboarding passes its permissions step.
e2e_start_pulseaudio

# First start: no token anywhere. The welcome comes first.
e2e_start_app "$vorn" run1
e2e_pass_welcome
wait_for 90 visible '^Sign in$' || fail "no sign-in window"
not_visible '^Vorn$' || fail "the HUB shows before sign-in"
[[ -z "$(token_items)" ]] || fail "a token is in the keyring before sign-in"

# The browser's way back: the desktop opens the link with the registered
# handler, a second launch of the app.
"$(dirname "$0")/../../scripts/register-links" "$vorn"
timeout 30 xdg-open 'vorn://auth?code=test-code' >"$e2e_dir/second.log" 2>&1 ||
  fail "xdg-open exited with $?: $(cat "$e2e_dir/second.log")"
wait_for 30 grep -q 'second launch received' "$e2e_app_log" || fail "the link did not reach the first instance"
wait_for 60 visible '^Vorn$' || fail "no HUB after sign-in"
# Counted once the HUB is up: the link's arrival is logged before its exchange is sent.
exchanges=$(curl -sf "$base/__control/requests" | grep -o '"path":"/api/auth/electron/exchange"' | wc -l)
((exchanges == 1)) || fail "expected one code exchange, saw $exchanges"
wait_for 30 not_visible '^Sign in$' || fail "the sign-in window stayed"
grep -q 'exchanged-token' "$e2e_app_log" && fail "the token was logged"
[[ -n "$(token_items)" ]] || fail "the token is not in the keyring after sign-in"
e2e_stop_app

# Second start: the keyring has the token.
e2e_start_app "$vorn" run2
wait_for 90 visible '^Vorn$' || fail "no HUB with a stored token"
not_visible '^Sign in$' || fail "sign-in asked again with a stored token"
wait_page main 'return !!document.querySelector("[data-view=hub] [data-action=settings]")' 60 ||
  fail "the HUB's page has no settings button"

# Two working windows up: Ask and the settings panel, both from the HUB.
page_value main 'document.querySelector("[data-action=ask]").click(); return true' >/dev/null || fail "could not press Ask"
wait_page input 'return !!document.querySelector("[data-view=input]")' 60 || fail "the Ask window did not open"
page_value main 'document.querySelector("[data-action=settings]").click(); return true' >/dev/null ||
  fail "could not press the settings button"
wait_page panel 'return !!document.querySelector("[data-view=panel] [data-action=tab-account]")' 60 ||
  fail "the settings panel has no Account tab"
page_value panel 'document.querySelector("[data-action=tab-account]").click(); return true' >/dev/null ||
  fail "could not open the Account tab"
wait_page panel 'return !!document.querySelector("[data-view=panel] [data-action=sign-out]")' 30 ||
  fail "the settings panel shows no sign-out button"
e2e_screenshot signed-in

# Sign out from the account section, and confirm.
page_value panel 'document.querySelector("[data-action=sign-out]").click(); return true' >/dev/null ||
  fail "could not press sign out"
wait_page panel 'return !!document.querySelector("[role=dialog] [data-action=confirm]")' 10 ||
  fail "no confirmation after pressing sign out"
[[ -n "$(token_items)" ]] || fail "the token left before the sign-out was confirmed"
page_value panel 'document.querySelector("[role=dialog] [data-action=confirm]").click(); return true' >/dev/null ||
  fail "could not confirm the sign-out"
wait_for 60 sign_in_alone || fail "after sign-out the screen shows $(xdotool search --onlyvisible --class vorn | wc -l) windows, not the sign-in window alone"
wait_for 30 test -z "$(token_items)" || fail "the token is still in the keyring after sign-out"
wait_page main 'return !document.querySelector("[data-view=hub]")' 30 || fail "main still shows the HUB after sign-out"
wait_page auth 'return !!document.querySelector("[data-view=auth]")' 30 || fail "the sign-in window shows no sign-in view"
e2e_screenshot signed-out
grep -q 'exchanged-token' "$e2e_app_log" && fail "the token was logged"
e2e_stop_app
echo "sign-in: ok"
