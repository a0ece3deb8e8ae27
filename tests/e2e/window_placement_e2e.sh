#!/usr/bin/env bash
# Where the app's windows go on a desktop with a window manager (openbox) and
# a 40-pixel panel along the bottom of the screen: a returning user's HUB comes
# up centred in the work area on every start; Listen, Notes, Settings, Practice
# and a detached note opened from a HUB dragged to the bottom and to the right
# edge all lie within the work area; the hide shortcut pressed twice brings
# every window back where it was; a window opened by a shortcut has the focus.
# Usage: window_placement_e2e.sh VORN SERVICES PANEL ARTIFACTS
set -euo pipefail

vorn=$1
services=$2
panel=$3
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
for tool in openbox xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/bootstrap)" >&2; exit 1; }
done
e2e_begin "$4/window_placement"
e2e_start_display
openbox --sm-disable >"$e2e_dir/openbox.log" 2>&1 &
openbox_pid=$!
panel_pid=
trap 'kill "$panel_pid" "$openbox_pid" 2>/dev/null || true; e2e_stop_all' EXIT
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for 30 wm_running || fail "openbox did not start: $(cat "$e2e_dir/openbox.log")"
"$panel" 40 >"$e2e_dir/panel.out" 2>&1 &
panel_pid=$!
work_area() { xprop -root _NET_WORKAREA | sed -n 's/.*= *//p' | cut -d, -f1-4 | tr -d ' ' | tr ',' ' '; }
wait_for 30 bash -c '[[ "$(xprop -root _NET_WORKAREA)" == *"0, 0, 1920, 1040"* ]]' ||
  fail "the panel did not shrink the work area: $(xprop -root _NET_WORKAREA)"
read -r wx wy ww wh < <(work_area)

e2e_start_services "$services"
e2e_seed_tutorial_done
e2e_start_pulseaudio
export VORN_DEV_AUTH_TOKEN=placement-test-token

# "W H X Y" of a top-level X window (the client area; openbox draws no frame
# around the undecorated panels).
geometry_of() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print w, h, x, y}'
}
visible_ids() { xdotool search --onlyvisible --class vorn 2>/dev/null | sort; }
# The one visible window of this size.
window_sized() {
  local w
  for w in $(visible_ids); do
    [[ "$(geometry_of "$w" | cut -d' ' -f1-2)" == "$1 $2" ]] && { echo "$w"; return 0; }
  done
  return 1
}
# A visible window that was not visible in the list $1 (one id a line).
new_window() {
  local w
  for w in $(visible_ids); do
    grep -qx "$w" <<<"$1" || { echo "$w"; return 0; }
  done
  return 1
}
inside() {
  local w h x y
  read -r w h x y < <(geometry_of "$1")
  ((x >= wx && y >= wy && x + w <= wx + ww && y + h <= wy + wh))
}
near() { (( ${1#-} <= 1 )); }

hub_centred() {
  local w h x y
  read -r w h x y < <(geometry_of "$(window_sized 420 58)")
  near $((x - (wx + (ww - 420) / 2))) && near $((y - (wy + (wh - 58) / 2)))
}
wait_hub() {
  wait_page main 'return document.querySelector("[data-view=hub]")?.dataset.animationDone === "true"' 90 ||
    fail "main never showed the HUB"
  wait_for 30 window_sized 420 58 || fail "no visible 420 x 58 HUB"
}

focused_is_sized() { [[ "$(geometry_of "$(xdotool getwindowfocus)" | cut -d' ' -f1-2)" == "$1 $2" ]]; }
# A returning user, twice with the same folders: the HUB is centred both times.
for run in first second; do
  e2e_start_app "$vorn" "$run"
  wait_hub
  wait_for 10 hub_centred || fail "the $run start put the HUB at $(geometry_of "$(window_sized 420 58)"), not centred in $wx $wy $ww $wh"
  e2e_screenshot "hub-centred-$run"
  [[ $run == first ]] || continue
  # The what's-new window the first start shows comes up in front, with the keyboard.
  wait_page whatsnew 'return !!document.querySelector("[data-action=whatsnew-close]")' 60 || fail "no what's new window"
  wait_for 10 focused_is_sized 440 380 || fail "the what's new window does not have the focus"
  e2e_screenshot whats-new-in-front
  # The window closes under the click: its answer may never come.
  page whatsnew 'setTimeout(() => document.querySelector("[data-action=whatsnew-close]").click(), 0); return true' >/dev/null || true
  wait_for 30 bash -c "! xdotool search --onlyvisible --class vorn | while read -r w; do xwininfo -id \$w; done | grep -q 'Width: 440'" ||
    fail "what's new did not close"
  e2e_stop_app
done
hub=$(window_sized 420 58)

# A note to detach later.
hub_click() {
  wait_page main "return !!document.querySelector('[data-view=hub] [data-action=$1]')" 60 ||
    fail "the HUB shows no $1 button"
  page_value main "document.querySelector('[data-view=hub] [data-action=$1]').click(); return true" >/dev/null ||
    fail "could not press the HUB's $1 button"
}
# Presses the HUB's button (or runs the given step) and gives the window that appeared.
open_with() {
  local before id
  before=$(visible_ids)
  "$@"
  # A HUB button the HUB took for open closes its window on the first press:
  # the user presses it once more.
  wait_for 15 new_window "$before" || "$@"
  wait_for 60 new_window "$before" || fail "no window appeared for: $*"
  sleep 1.5  # the page may size itself once it has loaded
  new_window "$before"
}
hub_click notes
wait_page notes 'return !!document.querySelector("[data-view=notes] [data-action=notes-create]")' 60 ||
  fail "the Notes window did not open"
page_value notes 'document.querySelector("[data-action=notes-create]").click(); return true' >/dev/null || fail "no create button"
wait_page notes 'return !!document.querySelector("[data-view=notes] [data-field=note-title]")' 10 || fail "no create view"
page_value notes 'const el = document.querySelector("[data-view=notes] [data-field=note-title]"); const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set; set.call(el, "Placed"); el.dispatchEvent(new Event("input", {bubbles: true})); return true' >/dev/null ||
  fail "could not type the title"
page_value notes 'document.querySelector("[data-action=notes-save]").click(); return true' >/dev/null || fail "no save button"
wait_page notes 'return document.querySelectorAll("[data-view=notes] [data-note-id]").length === 1' 20 || fail "the note is not listed"
note_id=$(page_value notes 'return document.querySelector("[data-view=notes] [data-note-id]").dataset.noteId' | jq -r .)
hub_click notes  # closes Notes again

# Presses at (x, y), moves by (dx, dy) in ten steps, releases.
drag() {
  local x=$1 y=$2 dx=$3 dy=$4 i
  xdotool mousemove "$x" "$y"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.3
  for i in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove "$((x + dx * i / 10))" "$((y + dy * i / 10))"
    sleep 0.1
  done
  sleep 0.5
  xdotool mouseup 1
  sleep 1
}
handle=$(page_value main '
  const r = document.querySelector("[data-section=grab]").getBoundingClientRect();
  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]') || fail "could not find the drag handle"
drag_hub_to() {
  local w h x y
  read -r w h x y < <(geometry_of "$hub")
  drag $((x + $(jq '.[0]' <<<"$handle"))) $((y + $(jq '.[1]' <<<"$handle"))) $(($1 - x)) $(($2 - y))
  read -r w h x y < <(geometry_of "$hub")
  near $((x - $1)) && near $((y - $2)) || fail "the HUB is at $x,$y after a drag to $1,$2"
}
practice_step() {
  page_value main 'await window.__VORN__.post(JSON.stringify({ cmd: "open_practice_window", args: {} })); return true' >/dev/null
}
detach_step() {
  hub_click notes
  wait_page notes "return !!document.querySelector('[data-note-id=\"$note_id\"] [data-action=note-detach]')" 30 ||
    fail "the note's detach button is not there"
  page_value notes "document.querySelector('[data-note-id=\"$note_id\"] [data-action=note-detach]').click(); return true" >/dev/null ||
    fail "could not detach the note"
}
check_all_inside() {
  local where=$1 step id
  for step in "hub_click listen" "hub_click notes" "hub_click settings" practice_step; do
    # shellcheck disable=SC2086
    id=$(open_with $step)
    inside "$id" || fail "with the HUB $where, $step opened a window at $(geometry_of "$id"), outside $wx $wy $ww $wh"
    e2e_screenshot "$where-${step// /-}"
  done
  id=$(open_with detach_step)
  # Opening Notes to detach may show Notes first: the note's window is the one of its size.
  wait_for 30 window_sized 600 700 || fail "no 600 x 700 note window"
  id=$(window_sized 600 700)
  inside "$id" || fail "with the HUB $where, the detached note is at $(geometry_of "$id")"
  # It came up in front of Notes, with the keyboard.
  wait_for 10 focused_is_sized 600 700 || fail "the detached note does not have the focus"
  e2e_screenshot "$where-detached-note"
  # Closed as its own close button does.
  page_value main "await window.__VORN__.post(JSON.stringify({ cmd: 'close_detached_note_window', args: { noteId: '$note_id' } })); return true" >/dev/null ||
    fail "could not close the detached note"
  wait_for 20 bash -c "! window_sized 600 700" 2>/dev/null || true
}

drag_hub_to $((wx + (ww - 420) / 2)) $((wy + wh - 58 - 2))
check_all_inside bottom
drag_hub_to $((wx + ww - 420 - 2)) $((wy + (wh - 58) / 2))
check_all_inside right

# Hide twice: every window comes back where it was.
hub_click listen
wait_for 30 bash -c "xdotool search --onlyvisible --class vorn | wc -l | grep -qv '^1$'" || true
sleep 1.5
geometries() { local w; for w in $(visible_ids); do echo "$w $(geometry_of "$w")"; done; }
before=$(geometries)
(( $(wc -l <<<"$before") >= 2 )) || fail "expected the HUB and Listen shown before the hide: $before"
xdotool key --clearmodifiers ctrl+shift+h
wait_for 30 bash -c '! xdotool search --onlyvisible --class vorn' || fail "windows still shown after the hide shortcut"
xdotool key --clearmodifiers ctrl+shift+h
same_as_before() { [[ "$(geometries)" == "$before" ]]; }
wait_for 30 same_as_before || fail "after hiding and showing, the windows are at
$(geometries)
instead of
$before"
e2e_screenshot hide-show-restored

# Ask opened by its shortcut takes the keyboard.
before=$(visible_ids)
xdotool key --clearmodifiers ctrl+shift+i
wait_for 60 new_window "$before" || fail "Ctrl+Shift+I opened no window"
ask=$(new_window "$before")
focused_is_ask() { [[ "$(xdotool getwindowfocus)" == "$ask" ]]; }
wait_for 10 focused_is_ask || fail "Ask does not have the focus: $(xdotool getwindowfocus) has it"
inside "$ask" || fail "Ask is at $(geometry_of "$ask")"
e2e_screenshot ask-focused

e2e_stop_app
echo "window_placement: ok"
