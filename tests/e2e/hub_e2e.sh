#!/usr/bin/env bash
# The signed-in first start on a screen of its own, past the welcome and with
# a microphone: "main" becomes the HUB, a
# 420 x 58 bar centred on the 1920 x 1080 screen, with its buttons; the
# interface language chosen in the settings panel is the HUB's language at
# once, without a reload; its buttons follow windows closed by their own
# button or opened by a shortcut. Usage: hub_e2e.sh VORN ARTIFACTS
set -euo pipefail

vorn=$1
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$2/hub"
e2e_start_display
export VORN_DEV_AUTH_TOKEN=hub-test-token
# A microphone, so the onboarding passes its permissions step.
e2e_start_pulseaudio
e2e_start_app "$vorn" hub
# A new user: the welcome first, and no what's-new window after it.
e2e_pass_welcome

wait_page main 'return !!document.querySelector("[data-view=hub]")' 90 || fail "main never showed the HUB"
wait_for 60 grep -q 'Window shown after HUB paint' "$e2e_app_log" || fail "the HUB was never shown after its paint"
# The welcome covers the screen.
grep -q '✅ Window resized to screen size (1920×1080)' "$e2e_app_log" || fail "main did not cover the screen while loading"
grep -q '✅ Window resized to HUD size (420×58) and centered (hidden)' "$e2e_app_log" || fail "no HUB resize line"

# The X server's view of "main": no window manager, so no frame.
geometry() {
  local id
  id=$(xdotool search --onlyvisible --name '^Vorn$' | head -n1)
  [[ -n "$id" ]] || return 1
  xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print w "x" h "+" x "+" y}'
}
hub_in_place() { [[ "$(geometry)" == "420x58+750+511" ]]; }
wait_for 30 hub_in_place || fail "main is $(geometry), expected 420x58 centred at +750+511"
mapfile -t shown < <(xdotool search --onlyvisible --class vorn)
((${#shown[@]} == 1)) || fail "expected the HUB alone on screen, found ${#shown[@]} windows"

actions=$(page_value main 'return [...document.querySelectorAll("[data-view=hub] [data-action]")].map((e) => e.dataset.action)') ||
  fail "could not read the HUB's buttons"
for action in quit listen ask notes transparency settings; do
  jq -e --arg a "$action" 'index($a) != null' >/dev/null <<<"$actions" || fail "the HUB has no $action button: $actions"
done
wait_page main 'return document.querySelector("[data-view=hub]").dataset.animationDone === "true"' 30 ||
  fail "the HUB's entrance never ended"
e2e_screenshot hub

# The HUB's buttons follow the windows, whoever showed or hid them. Presses are
# the pointer's, at the button's place on the screen.
press() {
  local at
  at=$(page_value "$1" "const o = JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: 'plugin:window|outer_position', args: {}}))).ok;
    const r = document.querySelector('$2').getBoundingClientRect();
    return [Math.round(o.x + (r.left + r.width / 2) * devicePixelRatio), Math.round(o.y + (r.top + r.height / 2) * devicePixelRatio)]") ||
    fail "no $2 in $1"
  xdotool mousemove --sync "$(jq -r '.[0]' <<<"$at")" "$(jq -r '.[1]' <<<"$at")" click 1
}
shown_js='return JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: "plugin:window|is_visible", args: {}}))).ok'
hidden_js='return !JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: "plugin:window|is_visible", args: {}}))).ok'
hub_marks() { wait_page main "return document.querySelector('[data-view=hub] [data-action=$1]').getAttribute('aria-pressed') === '$2'" 10; }

press main '[data-view=hub] [data-action=ask]'
wait_page input 'return !!document.querySelector("[data-view=input] [data-action=ask-close]")' 60 || fail "the HUB's Ask did not open Ask"
wait_page input "$shown_js" 10 || fail "Ask is not shown"
# Ask's own close button, then one press of the HUB's Ask opens it again.
press input '[data-view=input] [data-action=ask-close]'
wait_page input "$hidden_js" 10 || fail "Ask's close button did not hide it"
hub_marks ask false || fail "the HUB still marks Ask open after its own close"
press main '[data-view=hub] [data-action=ask]'
wait_page input "$shown_js" 10 || fail "one press of the HUB's Ask did not open it again"
hub_marks ask true || fail "the HUB does not mark Ask open"
e2e_screenshot hub-ask-again

# Notes by its shortcut, then the HUB's Notes button closes it. Notes (640
# high) fits on neither side of a centred HUB and would cover its buttons:
# the HUB goes near the top first, so Notes hangs clear below it.
page_value main 'await window.__VORN__.post(JSON.stringify({cmd: "plugin:window|set_position", args: {x: 750, y: 60}})); return true' >/dev/null ||
  fail "could not move the HUB"
wait_page main 'const o = JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: "plugin:window|outer_position", args: {}}))).ok; return o.y < 200' 10 ||
  fail "the HUB did not move"
xdotool key --clearmodifiers ctrl+shift+n
wait_page notes "$shown_js" 60 || fail "the Notes shortcut did not show Notes"
hub_marks notes true || fail "the HUB does not mark Notes open after its shortcut"
press main '[data-view=hub] [data-action=notes]'
wait_page notes "$hidden_js" 10 || fail "the HUB's Notes button did not close Notes opened by its shortcut"
hub_marks notes false || fail "the HUB still marks Notes open"
e2e_screenshot hub-notes-closed

# The language, from the settings panel to the HUB, in the same page.
[[ "$(page_value main 'return document.querySelector("[data-action=listen]").textContent')" == '"Listen"' ]] ||
  fail "the HUB does not start in English"
page_value main 'window.__loadedOnce = true; return true' >/dev/null || fail "could not mark the HUB's page"
page_value main 'document.querySelector("[data-action=settings]").click(); return true' >/dev/null ||
  fail "could not press the settings button"
wait_page panel 'return !!document.querySelector("[data-view=panel] [data-action=app-language]")' 60 ||
  fail "the settings panel did not open with its language row"
page_value panel 'document.querySelector("[data-action=app-language]").click(); return true' >/dev/null ||
  fail "could not open the language list"
wait_page panel 'return !!document.querySelector("[data-action=language-de]")' 10 || fail "the language list did not open"
page_value panel 'document.querySelector("[data-action=language-de]").click(); return true' >/dev/null ||
  fail "could not choose German"
wait_page main 'return document.querySelector("[data-action=listen]").textContent === "Zuhören"' 30 ||
  fail "the HUB did not follow the language chosen in the panel"
[[ "$(page_value main 'return window.__loadedOnce === true')" == true ]] || fail "the HUB's page was reloaded"
wait_page panel 'return document.querySelector("[data-action=app-language]").textContent === "Deutsch"' 10 ||
  fail "the panel does not show the chosen language"
e2e_screenshot hub-german

e2e_stop_app
echo "hub: ok"
