#!/usr/bin/env bash
# The HUB dragged by its handle with the real pointer, and the brightness
# strip its sun opens: the bar follows the pointer and keeps its size, the
# strip sits beside the main card and moves with the bar, and the strip's
# slider changes the background of the other windows. Usage: hub_drag_e2e.sh VORN ARTIFACTS
set -euo pipefail

vorn=$1
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$2/hub_drag"
e2e_start_display
export VORN_DEV_AUTH_TOKEN=hub-drag-token
# A new user with a microphone: past the welcome, the HUB comes alone (no
# what's-new window over it).
e2e_start_pulseaudio
e2e_start_app "$vorn" hub_drag
e2e_pass_welcome

wait_page main 'return document.querySelector("[data-view=hub]")?.dataset.animationDone === "true"' 90 ||
  fail "main never showed the HUB"

# "W H X Y" of a top-level X window: no window manager, so no frame.
geometry_of() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print w, h, x, y}'
}
# The one visible window of the HUB's size.
window_sized() {
  local w
  for w in $(xdotool search --onlyvisible --class vorn); do
    [[ "$(geometry_of "$w" | cut -d' ' -f1-2)" == "$1 $2" ]] && { echo "$w"; return 0; }
  done
  return 1
}
wait_for 30 window_sized 420 58 || fail "no visible 420 x 58 HUB"
hub_id=$(window_sized 420 58)
read -r hub_w hub_h hub_x hub_y < <(geometry_of "$hub_id")
[[ "$hub_w x $hub_h" == "420 x 58" ]] || fail "the HUB is ${hub_w}x$hub_h before the drag"
hub_at() { [[ "$(geometry_of "$hub_id")" == "420 58 $1 $2" ]]; }

# The pointer in the page: a press's screen position times the pixel ratio
# is where the window system has the pointer.
page_value main '
  window.__presses = [];
  window.addEventListener("mousedown", (e) => window.__presses.push([e.screenX * devicePixelRatio, e.screenY * devicePixelRatio]), true);
  return true' >/dev/null || fail "could not watch the HUB's presses"
handle=$(page_value main '
  const r = document.querySelector("[data-section=grab]").getBoundingClientRect();
  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]') || fail "could not find the drag handle"
grab_x=$((hub_x + $(jq '.[0]' <<<"$handle")))
grab_y=$((hub_y + $(jq '.[1]' <<<"$handle")))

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
}

drag "$grab_x" "$grab_y" 240 -130
[[ "$(page_value main 'return window.__presses[0]')" == "[$grab_x,$grab_y]" ]] ||
  fail "the page saw the press at $(page_value main 'return window.__presses[0]'), the pointer was at $grab_x,$grab_y"
wait_for 10 hub_at $((hub_x + 240)) $((hub_y - 130)) ||
  fail "the HUB is at $(geometry_of "$hub_id") after a drag of +240-130 from $hub_x,$hub_y"
hub_x=$((hub_x + 240)) hub_y=$((hub_y - 130))
# Moves after the release leave it where it is.
xdotool mousemove $((grab_x + 400)) $((grab_y + 200))
sleep 1
hub_at "$hub_x" "$hub_y" || fail "the HUB moved after the release: $(geometry_of "$hub_id")"
e2e_screenshot hub-dragged

# The sun, through the page: the strip opens beside the main card.
card=$(page_value main '
  const r = document.querySelector("[data-section=main]").getBoundingClientRect();
  return [r.right, r.top + r.height / 2]') || fail "could not measure the main card"
page_value main 'document.querySelector("[data-action=transparency]").click(); return true' >/dev/null ||
  fail "could not press the sun"
wait_page hubbrightness 'return !!document.querySelector("[data-view=hubbrightness] input[type=range]")' 60 ||
  fail "the brightness strip did not open with its slider"
wait_for 30 window_sized 240 40 || fail "no visible 240 x 40 strip"
strip=$(window_sized 240 40)
expect_x=$(jq -n --argjson c "$card" --argjson x "$hub_x" '$x + $c[0] + 10 | floor')
expect_y=$(jq -n --argjson c "$card" --argjson y "$hub_y" '$y + $c[1] - 20 | floor')
near() { (( ${1#-} <= 1 )); }
strip_beside() {
  local w h x y
  read -r w h x y < <(geometry_of "$strip")
  near $((x - $1)) && near $((y - $2))
}
wait_for 10 strip_beside "$expect_x" "$expect_y" ||
  fail "the strip is at $(geometry_of "$strip"), expected about +$expect_x+$expect_y beside the main card"
read -r _ _ strip_x strip_y < <(geometry_of "$strip")

# Dragging the HUB again carries the strip along.
handle_x=$((hub_x + $(jq '.[0]' <<<"$handle"))) handle_y=$((hub_y + $(jq '.[1]' <<<"$handle")))
drag "$handle_x" "$handle_y" -300 200
wait_for 10 hub_at $((hub_x - 300)) $((hub_y + 200)) || fail "the second drag left the HUB at $(geometry_of "$hub_id")"
strip_followed() { [[ "$(geometry_of "$strip")" == "240 40 $((strip_x - 300)) $((strip_y + 200))" ]]; }
wait_for 10 strip_followed || fail "the strip is at $(geometry_of "$strip"), expected it moved with the HUB by -300+200"
e2e_screenshot hub-strip

# The slider's left end: the strip shows 0 % and the HUB's page takes it over.
read -r _ _ strip_x strip_y < <(geometry_of "$strip")
track=$(page_value hubbrightness '
  const r = document.querySelector("[data-view=hubbrightness] input[type=range]").getBoundingClientRect();
  return [Math.round(r.left), Math.round(r.top + r.height / 2)]') || fail "could not find the slider"
xdotool mousemove $((strip_x + $(jq '.[0]' <<<"$track"))) $((strip_y + $(jq '.[1]' <<<"$track")))
sleep 0.3
xdotool click 1
wait_page hubbrightness 'return document.querySelector("[data-view=hubbrightness] [data-part=value]").textContent === "0%"' 10 ||
  fail "the slider's left end does not show 0%"
wait_page main 'return document.documentElement.getAttribute("data-background-opacity") === "0"' 10 ||
  fail "the HUB's page did not take over the opacity"
wait_page main 'return getComputedStyle(document.documentElement).getPropertyValue("--theme-card").trim().endsWith("0.15)")' 10 ||
  fail "the HUB's card is $(page_value main 'return getComputedStyle(document.documentElement).getPropertyValue("--theme-card")'), not at the lowest opacity"
e2e_screenshot hub-strip-transparent

e2e_stop_app
echo "hub_drag: ok"
