#!/usr/bin/env bash
# A combination captured in the settings panel's Shortcuts tab is a global
# shortcut at once, and the one it replaced no longer acts. The panel itself
# is opened by its global shortcut. Usage: shortcuts_tab_e2e.sh VORN ARTIFACTS
set -euo pipefail

vorn=$1
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$2/shortcuts_tab"
e2e_start_display
export VORN_DEV_AUTH_TOKEN=shortcuts-tab-token
e2e_seed_tutorial_done
e2e_start_pulseaudio
e2e_start_app "$vorn" shortcuts_tab

wait_page main 'return !!document.querySelector("[data-view=hub]")' 90 || fail "main never showed the HUB"
triggered() { grep -c "Shortcut triggered: $1" "$e2e_app_log" || true; }
shown_sized() {
  local w
  for w in $(xdotool search --onlyvisible --class vorn); do
    [[ "$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')" == "$1" ]] && return 0
  done
  return 1
}

xdotool key --clearmodifiers ctrl+shift+p
wait_page panel 'return !!document.querySelector("[data-action=tab-shortcuts]")' 60 ||
  fail "Ctrl+Shift+P did not open the panel"
page_value panel 'document.querySelector("[data-action=tab-shortcuts]").click(); return true' >/dev/null ||
  fail "could not choose the Shortcuts tab"
wait_page panel 'return !!document.querySelector("[data-view=shortcuts-tab] [data-action=edit-shortcut]")' 10 ||
  fail "the Shortcuts tab shows no shortcut rows"

# The first row is Listen's: capture Ctrl+Alt+J there, as the keys would arrive in the page.
page_value panel 'document.querySelectorAll("[data-view=shortcuts-tab] [data-action=edit-shortcut]")[0].click(); return true' \
  >/dev/null || fail "could not start a capture on the Listen row"
wait_page panel 'return !!document.querySelector("[data-action=capture-shortcut]")' 10 || fail "the capture field did not open"
page_value panel '
  const field = document.querySelector("[data-action=capture-shortcut]");
  for (const init of [{ code: "ControlLeft", key: "Control", ctrlKey: true },
                      { code: "KeyJ", key: "j", ctrlKey: true, altKey: true }])
    field.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
  return true' >/dev/null || fail "could not type the combination"
wait_page panel 'return !document.querySelector("[data-action=capture-shortcut]")' 10 || fail "the capture was refused"
# The registration answers after the row changed; a refusal would put the old keys back.
sleep 2
[[ "$(page_value panel 'return JSON.parse(localStorage.getItem("vorn-app-settings") ?? "{}").shortcutListen')" == '"Control+Alt+J"' ]] ||
  fail "the Listen row does not hold Control+Alt+J"

before=$(triggered listen)
xdotool key --clearmodifiers ctrl+shift+l
sleep 2
(( $(triggered listen) == before )) || fail "the replaced Ctrl+Shift+L still acts"
xdotool key --clearmodifiers ctrl+alt+j
wait_for 60 shown_sized 1080x520 || fail "Ctrl+Alt+J did not show the Listen window"
(( $(triggered listen) == before + 1 )) || fail "Ctrl+Alt+J acted $(( $(triggered listen) - before )) times"
e2e_screenshot shortcuts-tab

e2e_stop_app
echo "shortcuts tab: ok"
