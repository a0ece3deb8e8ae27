#!/usr/bin/env bash
# The Listen window moved the way a user moves it, on a desktop with a window
# manager (openbox) and a compositor (xcompmgr): dragged off the HUB by its
# title bar it leaves the dock and follows the pointer, and stays put when the
# HUB moves; dropped by the HUB it docks again and moves with the HUB; its
# corner handle resizes it within 400 x 200 to 1400 x 800. Its controls are
# drawn in the Light and the Dark theme, the chosen answer mode and spoken
# language stand out, and both looks are kept as screenshots.
# Usage: listen_dock_e2e.sh VORN SERVICES ARTIFACTS
set -euo pipefail

vorn=$1
services=$2
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$3/listen_dock"
e2e_start_display
e2e_start_desktop

e2e_start_services "$services"
e2e_seed_tutorial_done
e2e_start_pulseaudio
export VORN_DEV_AUTH_TOKEN=test-token
e2e_start_app "$vorn" listen-dock

wait_page main 'return document.querySelector("[data-view=hub]")?.dataset.animationDone === "true"' 90 ||
  fail "main never showed the HUB"
# The what's-new window of a first start, closed as the user closes it.
wait_page whatsnew 'return !!document.querySelector("[data-action=whatsnew-close]")' 60 || fail "no what's new window"
# The window closes under the click: its answer may never come.
page whatsnew 'setTimeout(() => document.querySelector("[data-action=whatsnew-close]").click(), 0); return true' >/dev/null || true
sleep 1

geometry_of() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print w, h, x, y}'
}
outer_js='JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: "plugin:window|outer_position", args: {}}))).ok'
# "W H X Y" of a window as the page's own window reports it.
page_geometry() {
  page_value "$1" "const o = $outer_js; return [outerWidth * devicePixelRatio, outerHeight * devicePixelRatio, o.x, o.y].map(Math.round).join(' ')" | jq -r .
}
# The visible X window where the page of this label says its window is.
window_id() {
  local want w
  want=$(page_geometry "$1") || return 1
  for w in $(xdotool search --onlyvisible --class vorn 2>/dev/null); do
    [[ "$(geometry_of "$w")" == "$want" ]] && { echo "$w"; return 0; }
  done
  return 1
}
# The screen point at the centre of SELECTOR in WINDOW's page: "X Y".
point_of() {
  page_value "$1" "const o = $outer_js; const r = document.querySelector('$2').getBoundingClientRect();
    return [Math.round(o.x + (r.left + r.width / 2) * devicePixelRatio), Math.round(o.y + (r.top + r.height / 2) * devicePixelRatio)].join(' ')" |
    jq -r . || fail "no $2 in $1"
}
docked() { page_value main 'return JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: "dock_get_state", args: {}}))).ok.listen'; }
near() { (( ${1#-} <= ${2:-2} )); }

# Presses at (x, y), moves by (dx, dy) in ten steps (or STEPS), holds, and releases.
# Between the steps the caller's check (if any) runs with the button down.
# The pointer cannot leave the 1920 x 1080 screen.
on_screen() { local v=$1 max=$2; ((v < 0)) && v=0; ((v > max)) && v=$max; echo "$v"; }
press_and_move() {
  local x=$1 y=$2 dx=$3 dy=$4 steps=${5:-10} i
  xdotool mousemove "$x" "$y"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.3
  for ((i = 1; i <= steps; i++)); do
    xdotool mousemove "$(on_screen $((x + dx * i / steps)) 1919)" "$(on_screen $((y + dy * i / steps)) 1079)"
    sleep 0.1
  done
  sleep 0.6
}
release() {
  xdotool mouseup 1
  sleep 1.2
}
drag() { press_and_move "$@"; release; }

# The HUB near the top of the screen, so that the docked Listen hangs below it.
read -r hx hy < <(point_of main '[data-section=grab]')
drag "$hx" "$hy" 0 $((120 - hy))
wait_page main 'return JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: "plugin:window|outer_position", args: {}}))).ok.y < 200' 10 ||
  fail "the HUB did not follow its handle"

wait_page main 'return !!document.querySelector("[data-view=hub] [data-action=listen]")' 30 || fail "the HUB has no Listen button"
read -r lx ly < <(point_of main '[data-view=hub] [data-action=listen]')
xdotool mousemove "$lx" "$ly" click 1
listen_open_js='return !!document.querySelector("[data-view=listen] [data-action=listen-toggle]") && JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: "plugin:window|is_visible", args: {}}))).ok'
# A HUB that took Listen for open closes it on the first press: the user presses once more.
wait_page listen "$listen_open_js" 15 2>/dev/null || xdotool mousemove "$lx" "$ly" click 1
wait_page listen "$listen_open_js" 60 || fail "the Listen window did not open"
wait_for 30 window_id listen || fail "no visible Listen window"
sleep 1.5  # the page may size itself once it has loaded
[[ "$(docked)" == true ]] || fail "Listen opened undocked"

# Light, the theme a new user has.
[[ "$(page_value listen 'return document.documentElement.classList.contains("theme-light")')" == true ]] ||
  fail "the page does not start in the Light theme"
# Every control is drawn (a fill or a frame), and what is chosen differs from the rest.
controls_drawn() {
  page_value listen '
    const root = document.querySelector("[data-view=listen]");
    root.querySelectorAll("details").forEach((d) => { d.open = true; });
    const bare = [];
    for (const el of root.querySelectorAll("button, select, input, textarea, summary")) {
      if (el.closest("[data-view=listen-answer]") || el.dataset.action === "listen-resize-side-panel") continue;
      const s = getComputedStyle(el);
      const painted = (c) => c !== "rgba(0, 0, 0, 0)" && c !== "transparent";
      const link = s.textDecorationLine.includes("underline");
      const summary = el.tagName === "SUMMARY" && getComputedStyle(el, "::before").borderRightStyle === "solid";
      if (!(painted(s.backgroundColor) || (parseFloat(s.borderTopWidth) > 0 && painted(s.borderTopColor)) || link || summary))
        bare.push(el.dataset.action || el.textContent.trim().slice(0, 20));
      if (el.tagName === "SUMMARY" && s.listStyleType !== "none" && s.display === "list-item") bare.push("raw triangle");
    }
    const bg = (el) => getComputedStyle(el).backgroundColor;
    const modes = [...root.querySelectorAll("[data-action=listen-mode]")];
    const chosenMode = modes.find((m) => m.getAttribute("aria-pressed") === "true");
    const langs = [...root.querySelectorAll("[data-field=listen-spoken-languages] button")];
    const chosenLang = langs.find((m) => m.getAttribute("aria-pressed") === "true");
    // The live view has both rows; the context panel neither.
    if (modes.length > 0 || langs.length > 0) {
      if (!chosenMode || modes.some((m) => m !== chosenMode && bg(m) === bg(chosenMode))) bare.push("chosen mode not visible");
      else if (getComputedStyle(chosenMode).opacity !== "1") bare.push("chosen mode dimmed");
      if (!chosenLang || langs.some((m) => m !== chosenLang && bg(m) === bg(chosenLang))) bare.push("chosen language not visible");
    }
    return bare;' || fail "could not read the Listen controls"
}
click_on() {
  local cx cy
  read -r cx cy < <(point_of "$1" "$2")
  xdotool mousemove "$cx" "$cy" sleep 0.2 click 1
}
click_on listen '[data-view=listen] details:not([data-field]) > summary'
wait_page listen 'return document.querySelector("[data-view=listen] details:not([data-field])").open' 10 ||
  fail "the answer preferences did not open"
bare=$(controls_drawn)
[[ "$bare" == "[]" ]] || fail "in Light, Listen controls without their look: $bare"
sleep 1  # the page paints its last change
e2e_screenshot listen-light
# The context panel, opened by its tab.
click_on listen '[data-action=listen-tab-context]'
wait_page listen 'return !!document.querySelector("[data-view=listen-context] [data-action=listen-context-close]")' 10 ||
  fail "the Context tab did not open the context panel"
sleep 1
bare=$(controls_drawn)
[[ "$bare" == "[]" ]] || fail "in Light, context panel controls without their look: $bare"
sleep 1
e2e_screenshot listen-context-light
click_on listen '[data-action=listen-tab-live]'
wait_page listen 'return !!document.querySelector("[data-view=listen] [data-action=listen-toggle]")' 10 || fail "the Live tab did not come back"
sleep 1

# Dragged off the HUB by its title: it leaves the dock and follows the pointer.
listen=$(window_id listen)
read -r w0 h0 x0 y0 < <(geometry_of "$listen")
read -r tx ty < <(point_of listen '[data-view=listen] header h1')
press_and_move "$tx" "$ty" 240 220
read -r w h x y < <(geometry_of "$listen")
near $((x - x0 - 240)) && near $((y - y0 - 220)) ||
  { release; fail "while dragged by 240,220 from $x0,$y0 Listen is at $x,$y"; }
[[ "$(docked)" == false ]] || { release; fail "Listen is still docked while dragged off the HUB"; }
release
read -r w h x y < <(geometry_of "$listen")
near $((x - x0 - 240)) && near $((y - y0 - 220)) || fail "dropped, Listen went to $x,$y instead of staying at $((x0 + 240)),$((y0 + 220))"
[[ "$(docked)" == false ]] || fail "Listen docked again where it was dropped, far from the HUB"
e2e_screenshot listen-undocked
# Undocked, it stays where it is when the HUB moves.
read -r fx fy < <(geometry_of "$listen" | cut -d' ' -f3-4)
read -r hx hy < <(point_of main '[data-section=grab]')
drag "$hx" "$hy" -200 0
read -r w h x y < <(geometry_of "$listen")
[[ "$x $y" == "$fx $fy" ]] || fail "the undocked Listen moved with the HUB from $fx,$fy to $x,$y"

# Dropped by the HUB, it docks again and moves with the HUB.
read -r _ _ mx my < <(page_geometry main)
read -r w h x y < <(geometry_of "$listen")
read -r tx ty < <(point_of listen '[data-view=listen] header h1')
drag "$tx" "$ty" $((mx - x)) $((my + 58 + 20 - y))
[[ "$(docked)" == true ]] || fail "Listen dropped by the HUB did not dock"
read -r _ _ dx dy < <(geometry_of "$listen")
e2e_screenshot listen-docked-again
read -r hx hy < <(point_of main '[data-section=grab]')
drag "$hx" "$hy" 150 40
read -r w h x y < <(geometry_of "$listen")
near $((x - dx - 150)) && near $((y - dy - 40)) ||
  fail "the docked Listen did not follow the HUB by 150,40: from $dx,$dy to $x,$y"
e2e_screenshot listen-follows-hub

# The corner handle: bigger by the drag, and no further than its limits.
resize_by() {
  local cx cy
  read -r cx cy < <(point_of listen '[data-view=listen] [data-testid=resize-handle]')
  drag "$cx" "$cy" "$1" "$2" 40
}
read -r w0 h0 _ _ < <(geometry_of "$listen")
resize_by 160 -120
read -r w h _ _ < <(geometry_of "$listen")
near $((w - w0 - 160)) 3 && near $((h - h0 + 120)) 3 || fail "a drag of 160,-120 on the corner made ${w0}x${h0} into ${w}x${h}"
resize_by -1900 -1000
read -r w h _ _ < <(geometry_of "$listen")
[[ "$w $h" == "400 200" ]] || fail "dragged far up and left, Listen is ${w}x${h}, not its smallest 400x200"
e2e_screenshot listen-smallest
# Grown in three drags that keep the pointer by the corner: past 1400 x 800 the size stops.
resize_by 400 250
resize_by 400 250
resize_by 400 250
read -r w h x y < <(geometry_of "$listen")
[[ "$w $h" == "1400 800" ]] || fail "grown by 1200,750 from 400x200, Listen is ${w}x${h} at $x,$y, not its largest 1400x800"
e2e_screenshot listen-largest
# Back to a size that shows the whole page for the theme's picture.
resize_by $((1080 - w)) $((560 - h))

# Dark, chosen in the settings panel's styles tab as the user does.
page_value main 'document.querySelector("[data-view=hub] [data-action=settings]").click(); return true' >/dev/null ||
  fail "could not press the settings button"
wait_page panel 'return !!document.querySelector("[data-view=panel] [data-action=tab-styles]")' 60 || fail "the settings panel did not open"
page_value panel 'document.querySelector("[data-action=tab-styles]").click(); return true' >/dev/null || fail "no styles tab"
wait_page panel 'return !!document.querySelector("[data-tab=styles] h3 + div > button:nth-child(2)")' 10 || fail "no theme cards"
page_value panel 'document.querySelector("[data-tab=styles] h3 + div > button:nth-child(2)").click(); return true' >/dev/null ||
  fail "could not choose Dark"
wait_page listen 'return document.documentElement.classList.contains("theme-dark")' 20 || fail "Listen did not follow the Dark theme"
page_value main 'document.querySelector("[data-view=hub] [data-action=settings]").click(); return true' >/dev/null ||
  fail "could not close the settings panel"
wait_for 30 window_id listen || fail "Listen did not come back after the settings panel"
sleep 1
bare=$(controls_drawn)
[[ "$bare" == "[]" ]] || fail "in Dark, Listen controls without their look: $bare"
sleep 1
e2e_screenshot listen-dark

e2e_stop_app
echo "listen_dock: ok"
