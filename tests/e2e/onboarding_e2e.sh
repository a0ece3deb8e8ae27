#!/usr/bin/env bash
# The first run end to end, on a display of its own with a private Secret
# Service, the local test services and, late, a private sound server: "main"
# covers the screen with the welcome; Return finishes the tutorial (revision 1
# in the settings store); the Permissions window stays while there is no
# microphone and goes once the sound server runs; the HUB shows, without the
# what's-new window for a new user. A returning user who has not seen the
# current edition gets it once, and not again after a restart.
# Usage: onboarding_e2e.sh VORN SERVICES ARTIFACTS
set -euo pipefail

vorn=$1
services=$2
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$3/onboarding"
e2e_start_display
e2e_start_keyring
e2e_start_services "$services"
# Signed in already: the sign-in step has its own test.
export VORN_DEV_AUTH_TOKEN=onboarding-test-token
store=$XDG_DATA_HOME/com.vorn.app/vorn-settings.json

# "WIDTHxHEIGHT" of every visible window with this title, one per line.
sizes_of() {
  local id
  for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    xwininfo -id "$id" | awk '/Width:/ {w=$NF} /Height:/ {h=$NF} END {print w "x" h}'
  done
}
# Not a pipe into grep -q: under pipefail its early exit would fail the listing.
shows() { local all; all=$(sizes_of "$1"); [[ $'\n'"$all"$'\n' == *$'\n'"$2"$'\n'* ]]; }
hides() { ! shows "$1" "$2"; }
hub_up() { shows '^Vorn$' 420x58; }
whats_new_up() { shows '^Vorn$' 440x380; }
revision() { jq -r '.completedTutorialRevision // "none"' "$store" 2>/dev/null; }
revision_is() { [[ "$(revision)" == "$1" ]]; }

# First run: the welcome over the whole screen.
e2e_start_app "$vorn" first
wait_page main 'return !!document.querySelector("[data-view=welcome]")' 90 || fail "main never showed the welcome"
wait_for 30 shows '^Vorn$' 1920x1080 || fail "main does not cover the screen: $(sizes_of '^Vorn$' | tr '\n' ' ')"
[[ "$(page_value main 'return document.querySelector("[data-action=launch]").textContent')" == '"Launch Vorn"' ]] ||
  fail "the welcome has no Launch Vorn button"
sleep 2  # the screenshot is for people: past the logo's reveal
e2e_screenshot welcome

# Return, typed into "main" as a person would.
main_id=$(xdotool search --onlyvisible --name '^Vorn$' | head -n1)
xdotool windowfocus --sync "$main_id" || fail "could not focus main"
xdotool key --clearmodifiers Return
wait_for 30 revision_is 1 || fail "Return did not store the tutorial revision (store: $(cat "$store" 2>/dev/null))"

# No microphone yet: the Permissions window waits.
wait_for 60 shows '^Permissions$' 640x720 || fail "no 640 x 720 Permissions window: $(sizes_of '^Permissions$')"
wait_page permissions 'return !!document.querySelector("[data-permission=microphone]")' 30 ||
  fail "the Permissions window shows no microphone row"
rows=$(page_value permissions 'return document.querySelectorAll("[data-permission]").length')
[[ "$rows" == 1 ]] || fail "the Permissions window shows $rows rows, not the microphone alone"
sleep 4
shows '^Permissions$' 640x720 || fail "the Permissions window went without a microphone"
hides '^Vorn$' 420x58 || fail "the HUB showed without a microphone"
e2e_screenshot permissions-waiting

# The sound server comes up: the window sees the microphone and goes.
e2e_start_pulseaudio
wait_for 60 hides '^Permissions$' 640x720 || fail "the Permissions window stayed once a microphone existed"
# The update window finds no update (the feed answers 204), then the HUB.
wait_for 60 hub_up || fail "no 420 x 58 HUB after the permissions: $(sizes_of '^Vorn$' | tr '\n' ' ')"
wait_for 30 grep -q 'Window shown after HUB paint' "$e2e_app_log" || fail "the HUB was never shown after its paint"
sleep 3
whats_new_up && fail "a new user was shown what's new"
e2e_screenshot hub
e2e_stop_app

# A restart of the same user: straight to the HUB, still no what's new.
e2e_start_app "$vorn" second
wait_for 90 hub_up || fail "no HUB on the second start"
wait_for 30 grep -q 'Window shown after HUB paint' "$e2e_app_log" || fail "the HUB was never shown on the second start"
sleep 3
whats_new_up && fail "what's new showed on the second start of a new user"
grep -q 'LoadingScreen step: tutorial' "$e2e_app_log" && fail "the welcome showed again"
# Now a user who has not seen the current edition, as after an update.
page_value main 'localStorage.removeItem("vorn.whatsnew.seen"); return true' >/dev/null || fail "could not clear the marker"
e2e_stop_app

e2e_start_app "$vorn" third
wait_for 90 hub_up || fail "no HUB on the third start"
wait_for 60 whats_new_up || fail "a returning user was not shown what's new: $(sizes_of '^Vorn$' | tr '\n' ' ')"
wait_page whatsnew 'return !!document.querySelector("[data-view=whatsnew]")' 30 || fail "the what's-new page did not load"
sleep 1
e2e_screenshot whats-new
# Pressed after the answer: the window, page and all, is gone once Close has run.
page_value whatsnew 'setTimeout(() => document.querySelector("[data-action=whatsnew-close]").click(), 50); return true' \
  >/dev/null || fail "could not press Close"
wait_for 30 hides '^Vorn$' 440x380 || fail "the what's-new window stayed after Close"
e2e_stop_app

e2e_start_app "$vorn" fourth
wait_for 90 hub_up || fail "no HUB on the fourth start"
wait_for 30 grep -q 'Window shown after HUB paint' "$e2e_app_log" || fail "the HUB was never shown on the fourth start"
sleep 3
whats_new_up && fail "what's new showed again after it was seen"
e2e_stop_app
echo "onboarding: ok"
