#!/usr/bin/env bash
# The Dock preferences on a desktop with a window manager (openbox): the app
# starts on stored preferences that take it out of the taskbar with the night
# icon; "Show in taskbar" in the settings panel puts "main" back in the
# taskbar and pager and takes every open window out again; a picture chosen
# in the section's file dialog, then the default icon, reach "main", the
# panel and a window opened later; the listening animation's frames come and
# go. Read back from _NET_WM_STATE and
# _NET_WM_ICON. Usage: dock_preferences_e2e.sh VORN ARTIFACTS
set -euo pipefail

vorn=$1
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
for tool in openbox xprop convert; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/bootstrap)" >&2; exit 1; }
done
e2e_begin "$2/dock_preferences"
e2e_start_display
# Without a window manager nothing updates the state of a window already shown.
openbox --sm-disable >"$e2e_dir/openbox.log" 2>&1 &
openbox_pid=$!
trap 'kill "$openbox_pid" 2>/dev/null || true; e2e_stop_all' EXIT
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for 30 wm_running || fail "openbox did not start: $(cat "$e2e_dir/openbox.log")"

export VORN_DEV_AUTH_TOKEN=dock-test-token
mkdir -p "$XDG_DATA_HOME/com.vorn.app"
printf '{"completedTutorialRevision":1,"macDockAppearance":{"visible":false,"iconStyle":"night","animateListen":true}}' \
  >"$XDG_DATA_HOME/com.vorn.app/vorn-settings.json"
e2e_start_pulseaudio
e2e_start_app "$vorn" dock_preferences
wait_page main 'return !!document.querySelector("[data-view=hub]")' 90 || fail "main never showed the HUB"

# Our visible windows, one of them by its size ("main" is the 420 x 58 HUB;
# the what's-new window carries the same title).
ours() { xdotool search --onlyvisible --class vorn || true; }
sized() {
  local w
  for w in $(ours); do
    [[ "$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')" == "$1" ]] && { echo "$w"; return 0; }
  done
  return 1
}
wait_for 30 sized 420x58 || fail "the HUB is not on screen"
main=$(sized 420x58)
others() { ours | grep -vx "$main" || true; }
geometries() { for w in $(ours); do echo "$w $(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')"; done | tr '\n' ' '; }

state() { xprop -id "$1" _NET_WM_STATE 2>&1; }
skips() { state "$1" | grep -q _NET_WM_STATE_SKIP_TASKBAR && state "$1" | grep -q _NET_WM_STATE_SKIP_PAGER; }
listed() { ! state "$1" | grep -q '_NET_WM_STATE_SKIP_\(TASKBAR\|PAGER\)'; }
# The first icon of _NET_WM_ICON: "W H ARGB", ARGB of the pixel (X, Y).
icon_pixel() {
  xprop -id "$1" -notype -f _NET_WM_ICON 32c '=$0+\n' _NET_WM_ICON | tr -d ' ' | cut -d= -f2 | tr ',' '\n' |
    awk -v x="$2" -v y="$3" 'NR == 1 {w = $1} NR == 2 {h = $1} NR == 3 + y * w + x {printf "%s %s %08x\n", w, h, $1; exit}'
}
icon_is() { [[ "$(icon_pixel "$1" "$2" "$3")" == "$4" ]]; }
# The stand-ins for the Dock's icons: frame 0 of the night strip (its tile
# near-black at (20, 128)), the default 32 x 32 logo (white at (1, 16)), and a
# red 100 x 50 picture stored as 512 x 256 and given to X at 256 x 128.
night="256 256 ff111111"
default_icon="32 32 ffffffff"
red="256 128 ffff0000"

# 1. Started on {visible: false, night}: out of the taskbar and pager, night icon.
wait_for 30 skips "$main" || fail "main is in the taskbar: $(state "$main")"
wait_for 30 icon_is "$main" 20 128 "$night" || fail "main's icon is $(icon_pixel "$main" 20 128), expected the night one"

# 2. The settings panel's switch: "main" and the framed what's-new window (a
# returning user sees it) in the taskbar and pager, the panel not; then every
# window out again.
wait_for 60 sized 440x380 || fail "the what's-new window is not on screen: $(geometries)"
whatsnew=$(sized 440x380)
wait_for 10 skips "$whatsnew" || fail "the what's-new window $whatsnew is in the taskbar: $(state "$whatsnew")"
page_value main 'document.querySelector("[data-action=settings]").click(); return true' >/dev/null ||
  fail "could not press the settings button"
wait_page panel 'return !!document.querySelector("[data-view=app-appearance] #app-taskbar-visible:not(:disabled)")' 60 ||
  fail "the settings panel shows no taskbar switch"
[[ "$(page_value panel 'return document.querySelector("[data-view=app-appearance]").dataset.layout')" == '"windows_taskbar"' ]] ||
  fail "the appearance section does not use the non-macOS layout"
[[ "$(page_value panel 'return document.querySelector("[data-view=app-appearance] h3").textContent')" == '"Taskbar"' ]] ||
  fail "the appearance section's title is not Taskbar"
# An overlay by its width: shorter than its full height where that keeps it
# clear of the HUB's buttons, never below the height it keeps.
# Usage: wide WIDTH LOWEST HIGHEST
wide() {
  local w g
  for w in $(ours); do
    g=$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')
    [[ $g == "$1"x* ]] && ((${g#"$1"x} >= $2 && ${g#"$1"x} <= $3)) && { echo "$w"; return 0; }
  done
  return 1
}
wait_for 30 wide 900 400 600 || fail "the panel is not on screen: $(geometries)"
panel=$(wide 900 400 600)
wait_for 10 skips "$panel" || fail "the panel is in the taskbar: $(state "$panel")"
wait_for 10 icon_is "$panel" 20 128 "$night" || fail "the panel's icon is $(icon_pixel "$panel" 20 128)"

page_value panel 'document.querySelector("#app-taskbar-visible").click(); return true' >/dev/null ||
  fail "could not turn Show in taskbar on"
wait_page panel 'return document.querySelector("#app-taskbar-visible").getAttribute("aria-checked") === "true"' 30 ||
  fail "Show in taskbar did not turn on"
wait_for 30 listed "$main" || fail "main stays out of the taskbar: $(state "$main")"
wait_for 30 listed "$whatsnew" || fail "the what's-new window stays out of the taskbar: $(state "$whatsnew")"
skips "$panel" || fail "the panel joined the taskbar: $(state "$panel")"

page_value panel 'document.querySelector("#app-taskbar-visible").click(); return true' >/dev/null ||
  fail "could not turn Show in taskbar off"
wait_page panel 'return document.querySelector("#app-taskbar-visible").getAttribute("aria-checked") === "false"' 30 ||
  fail "Show in taskbar did not turn off"
for id in "$main" $(others); do
  wait_for 30 skips "$id" || fail "window $id is in the taskbar after Show in taskbar went off: $(state "$id")"
done
grep -q '"visible":false' "$XDG_DATA_HOME/com.vorn.app/vorn-settings.json" || fail "the store does not hold visible false"
e2e_screenshot dock-hidden

# 3. A custom picture chosen in the section's file dialog, then a window
# opened later carries it too.
convert -size 100x50 xc:red "$e2e_dir/red.png"
page_value panel 'setTimeout(() => document.querySelector("[data-action=app-icon-choose]").click(), 50); return true' \
  >/dev/null || fail "could not press Choose an icon"
chooser() { xdotool search --onlyvisible --name '^Open$' | head -n1; }
wait_for 60 chooser || fail "the file dialog did not open"
dialog=$(chooser)
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool key --window "$dialog" --clearmodifiers ctrl+l
sleep 0.5
xdotool type --window "$dialog" --delay 20 "$e2e_dir/red.png"
sleep 0.5
xdotool key --window "$dialog" Return
wait_page panel 'return !!document.querySelector("[data-view=app-appearance] img")' 60 ||
  fail "the section shows no preview of the chosen picture"
jq -e '.macDockAppearance.iconPng | type == "string"' "$XDG_DATA_HOME/com.vorn.app/vorn-settings.json" >/dev/null ||
  fail "no custom icon stored"
update() {
  page_value panel "return JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: 'update_dock_preferences', args: $1})))"
}
wait_for 30 icon_is "$main" 10 10 "$red" || fail "main's icon is $(icon_pixel "$main" 10 10), expected the red picture"
icon_is "$panel" 10 10 "$red" || fail "the panel's icon is $(icon_pixel "$panel" 10 10)"
page_value main 'document.querySelector("[data-action=notes]").click(); return true' >/dev/null ||
  fail "could not press the Notes button"
wait_for 60 wide 960 480 640 || fail "the Notes window did not open: $(geometries)"
later=$(wide 960 480 640)
wait_for 10 icon_is "$later" 10 10 "$red" || fail "the later window's icon is $(icon_pixel "$later" 10 10)"
wait_for 10 skips "$later" || fail "the later window is in the taskbar: $(state "$later")"

# 4. Back to the app's own icon: "Restore Vorn icon" clears the picture, and
# the classic style (no row of its own off macOS) gives the default icon.
page_value panel 'document.querySelector("[data-action=app-icon-reset]").click(); return true' >/dev/null ||
  fail "could not press Restore Vorn icon"
wait_page panel 'return !document.querySelector("[data-view=app-appearance] img")' 30 || fail "the preview stayed"
answer=$(update "{iconStyle: 'classic'}") || fail "the classic style was refused"
jq -e '.ok.iconPng == null and .ok.iconStyle == "classic"' >/dev/null <<<"$answer" || fail "the style answered $answer"
for id in "$main" "$panel" "$later"; do
  wait_for 30 icon_is "$id" 1 16 "$default_icon" || fail "window $id shows $(icon_pixel "$id" 1 16), expected the default icon"
done
e2e_screenshot dock-default-icon

# 5. While Listen listens (and the app is in the taskbar), the frames of the
# eclipse at 64 x 64; after it, the static icon.
update "{visible: true}" >/dev/null || fail "could not put the app back in the taskbar"
listening() {
  page_value main "return JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: 'set_dock_listening', args: {active: $1}})))"
}
icon_side() { icon_pixel "$1" 0 0 | cut -d' ' -f1-2; }
frame_shown() { [[ "$(icon_side "$1")" == "64 64" ]]; }
listening true >/dev/null || fail "set_dock_listening true was refused"
wait_for 30 frame_shown "$main" || fail "main shows no animation frame: $(icon_side "$main")"
wait_for 30 frame_shown "$later" || fail "the later window shows no animation frame: $(icon_side "$later")"
listening false >/dev/null || fail "set_dock_listening false was refused"
wait_for 30 icon_is "$main" 1 16 "$default_icon" || fail "main shows $(icon_pixel "$main" 1 16) after listening"
sleep 1
icon_is "$main" 1 16 "$default_icon" || fail "a frame came after listening stopped"

e2e_stop_app
echo "dock preferences: ok"
