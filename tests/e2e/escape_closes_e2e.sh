#!/usr/bin/env bash
# Panels close the way people expect, on a new user's first run with a window
# manager and a compositor: Settings opened from the centred HUB leaves the
# HUB uncovered, so the HUB's gear (a real click) closes it again; Settings
# has a close button of its own; and real Escape presses close Settings, Help
# and the dialogs, a dialog first and the panel under it on the next Escape.
# Usage: escape_closes_e2e.sh VORN ARTIFACTS
set -euo pipefail

vorn=$1
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$2/escape_closes"
e2e_start_display
e2e_start_desktop
export VORN_DEV_AUTH_TOKEN=escape-test-token
# A microphone, so the onboarding passes its permissions step.
e2e_start_pulseaudio

shown_js='return JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: "plugin:window|is_visible", args: {}}))).ok'
hidden_js='return !JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: "plugin:window|is_visible", args: {}}))).ok'
# Its view is up, the window is shown and holds the keyboard, so a key press reaches the view.
focused_js() {
  printf '%s' "return !!document.querySelector('[data-view=$1]') && document.hasFocus() && JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: 'plugin:window|is_visible', args: {}}))).ok"
}

# A real click of the pointer at the centre of SELECTOR in WINDOW.
press() {
  local at
  at=$(page_value "$1" "const el = document.querySelector($(jq -rn --arg s "$2" '$s|@json'));
    if (!el) return null;
    el.scrollIntoView({block: 'center', behavior: 'instant'});
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const o = JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: 'plugin:window|outer_position', args: {}}))).ok;
    const r = el.getBoundingClientRect();
    return [Math.round(o.x + (r.left + r.width / 2) * devicePixelRatio), Math.round(o.y + (r.top + r.height / 2) * devicePixelRatio)]") ||
    fail "could not measure $2 in $1"
  [[ "$at" != null ]] || fail "no $2 in $1"
  xdotool mousemove --sync "$(jq -r '.[0]' <<<"$at")" "$(jq -r '.[1]' <<<"$at")" click 1
}
escape() { xdotool key --clearmodifiers Escape; }

# "W H X Y" of the visible window of this size.
geometry_of() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print w, h, x, y}'
}
window_of_width() {
  local w
  for w in $(xdotool search --onlyvisible --class vorn 2>/dev/null); do
    [[ "$(geometry_of "$w" | cut -d' ' -f1)" == "$1" ]] && { echo "$w"; return 0; }
  done
  return 1
}

e2e_start_app "$vorn" escape
e2e_pass_welcome
wait_page main 'return document.querySelector("[data-view=hub]")?.dataset.animationDone === "true"' 90 ||
  fail "main never showed the HUB"
wait_for 30 window_of_width 420 || fail "no visible HUB"
read -r _ _ hub_x hub_y < <(geometry_of "$(window_of_width 420)")
# The first run's HUB is centred, where Settings (900 x 600) fits on neither side.
(( hub_y > 400 )) || fail "the HUB is not mid-screen: $hub_x,$hub_y"

# Settings from the HUB's gear hangs clear of the HUB.
press main '[data-view=hub] [data-action=settings]'
wait_page panel "$shown_js" 60 || fail "the HUB's gear did not open Settings"
wait_for 20 window_of_width 900 || fail "no visible 900-wide Settings"
sleep 1
read -r pw ph px py < <(geometry_of "$(window_of_width 900)")
(( py >= hub_y + 58 || py + ph <= hub_y )) ||
  fail "Settings at ${pw}x${ph}+$px+$py covers the HUB at $hub_x,$hub_y"
e2e_screenshot settings-beside-hub
# ... so the gear is reachable: a real click on it closes Settings.
press main '[data-view=hub] [data-action=settings]'
wait_page panel "$hidden_js" 10 || fail "the HUB's gear did not close Settings: it is covered or dead"

# Settings' own close button.
press main '[data-view=hub] [data-action=settings]'
wait_page panel "$shown_js" 20 || fail "the HUB's gear did not open Settings again"
wait_page panel 'return !!document.querySelector("[data-view=panel] [data-action=panel-close]")' 20 ||
  fail "Settings has no close button"
e2e_screenshot settings-close-button
press panel '[data-view=panel] [data-action=panel-close]'
wait_page panel "$hidden_js" 10 || fail "Settings' close button did not hide it"

# The steps that bring each window or dialog up.
open_settings() {
  press main '[data-view=hub] [data-action=settings]'
  wait_page panel "$(focused_js panel)" 20 || fail "Settings did not open with the keyboard"
}
open_help() {
  page_value main 'await window.__VORN__.post(JSON.stringify({cmd: "open_help_window", args: {}})); return true' >/dev/null ||
    fail "could not open Help"
  wait_page help "$(focused_js help)" 60 || fail "Help did not open with the keyboard"
}
open_reset_dialog() {
  open_settings
  press panel '[data-view=panel] [data-action=reset-settings]'
  wait_page panel 'return !!document.querySelector("[role=dialog]")' 10 || fail "Restore defaults opened no dialog"
}
open_delete_dialog() {
  page_value main 'await window.__VORN__.post(JSON.stringify({cmd: "open_notes_window", args: {}})); return true' >/dev/null ||
    fail "could not open Notes"
  wait_page notes 'return !!document.querySelector("[data-view=notes] [data-action=notes-create]")' 60 || fail "Notes did not open"
  page_value notes 'document.querySelector("[data-action=notes-create]").click(); return true' >/dev/null || fail "no create button"
  wait_page notes 'return !!document.querySelector("[data-view=notes] [data-field=note-title]")' 10 || fail "no create view"
  page_value notes 'const el = document.querySelector("[data-view=notes] [data-field=note-title]"); const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set; set.call(el, "Kept"); el.dispatchEvent(new Event("input", {bubbles: true})); return true' >/dev/null ||
    fail "could not type the title"
  page_value notes 'document.querySelector("[data-action=notes-save]").click(); return true' >/dev/null || fail "no save button"
  wait_page notes 'return !!document.querySelector("[data-view=notes] [data-note-id] h3")' 20 || fail "the note is not listed"
  page_value notes 'document.querySelector("[data-view=notes] [data-note-id] h3").click(); return true' >/dev/null || fail "could not open the note"
  wait_page notes "$(focused_js notes)" 20 || fail "Notes does not have the keyboard"
  press notes '[data-view=note-editor] [data-action=note-delete]'
  wait_page notes 'return !!document.querySelector("[data-view=notes-delete-dialog]")' 10 || fail "Delete opened no dialog"
}

# What a window shows once an Escape has done its part.
state_js() {
  case $1 in
    hidden) printf '%s' "$hidden_js" ;;
    dialog-gone-panel-kept) printf '%s' 'return !document.querySelector("[role=dialog]") && JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: "plugin:window|is_visible", args: {}}))).ok' ;;
    dialog-gone-note-kept) printf '%s' 'return !document.querySelector("[data-view=notes-delete-dialog]") && !!document.querySelector("[data-view=note-editor]")' ;;
  esac
}
focused_is() { [[ "$(geometry_of "$(xdotool getwindowfocus)" | cut -d' ' -f1)" == "$1" ]]; }
# name | the steps that open it | the window | its width | after the first Escape | after the second (- for none)
rows=(
  "settings|open_settings|panel|900|hidden|-"
  "help|open_help|help|460|hidden|-"
  "settings-dialog|open_reset_dialog|panel|900|dialog-gone-panel-kept|hidden"
  "delete-note-dialog|open_delete_dialog|notes|960|dialog-gone-note-kept|-"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name open window width first second <<<"$row"
  "$open"
  wait_for 10 focused_is "$width" || fail "$name: the ${width}-wide window does not have the X keyboard focus"
  e2e_screenshot "escape-$name-open"
  escape
  wait_page "$window" "$(state_js "$first")" 10 || {
    e2e_screenshot "escape-$name-failed"
    fail "$name: the first Escape did not do its part: $(page_value "$window" 'return {dialogs: document.querySelectorAll("[role=dialog]").length, focus: document.hasFocus()}')"
  }
  if [[ "$second" != - ]]; then
    wait_for 10 focused_is "$width" || fail "$name: the ${width}-wide window lost the X keyboard focus"
    escape
    wait_page "$window" "$(state_js "$second")" 10 || fail "$name: the second Escape did not close the window"
  fi
  e2e_screenshot "escape-$name-closed"
done
e2e_stop_app
echo "escape_closes: ok"
