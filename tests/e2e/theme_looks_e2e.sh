#!/usr/bin/env bash
# The windows' looks in both themes, as a new user sees them on a desktop with
# a window manager (openbox) and a compositor (xcompmgr): Listen, Ask, Notes,
# the practice setup and Settings, opened with the HUB's buttons (Practice
# from the what's-new window's "try it"), pictured in Dark and in Light, each
# chosen in Settings' styles tab.
# Each picture is kept as a test artifact; each window must show its own page
# in the theme asked for.
# Usage: theme_looks_e2e.sh VORN SERVICES ARTIFACTS
set -euo pipefail

vorn=$1
services=$2
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$3/theme_looks"
e2e_start_display
e2e_start_desktop

e2e_start_services "$services"
e2e_seed_tutorial_done
e2e_start_pulseaudio
export VORN_DEV_AUTH_TOKEN=test-token
e2e_start_app "$vorn" theme-looks

wait_page main 'return document.querySelector("[data-view=hub]")?.dataset.animationDone === "true"' 90 ||
  fail "main never showed the HUB"
wait_page whatsnew 'return !!document.querySelector("[data-action=whatsnew-try]")' 60 || fail "no what's new window"

# A press on a control of WINDOW's page, by its selector.
press() {
  page_value "$1" "const el = document.querySelector('$2'); if (!el) return false; el.click(); return true" | grep -qx true ||
    fail "no $2 in $1"
}
visible_js='return JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: "plugin:window|is_visible", args: {}}))).ok'
in_theme() { wait_page "$1" "return document.documentElement.classList.contains('theme-$2')" 20 || fail "$1 is not in the $2 theme"; }
# Shows WINDOW by the HUB's button ACTION (or leaves it as it is), waits for
# its page's VIEW, checks the theme and keeps a picture.
picture() {
  local window=$1 view=$2 theme=$3
  wait_page "$window" "return !!document.querySelector('$view') && (await (async () => { $visible_js })())" 60 ||
    fail "$window did not show $view"
  in_theme "$window" "$theme"
  sleep 1.5  # the page settles and the compositor draws it
  e2e_screenshot "$window-$theme"
}
hub_toggle() { press main "[data-view=hub] [data-action=$1]"; sleep 1; }

# A theme chosen in the settings panel's styles tab as the user does: the
# first card is Light, the second Dark.
choose_theme() {
  local card=1
  [[ $1 == dark ]] && card=2
  hub_toggle settings
  wait_page panel 'return !!document.querySelector("[data-view=panel] [data-action=tab-styles]")' 60 || fail "the settings panel did not open"
  press panel '[data-action=tab-styles]'
  wait_page panel "return !!document.querySelector('[data-tab=styles] h3 + div > button:nth-child($card)')" 10 || fail "no theme cards"
  press panel "[data-tab=styles] h3 + div > button:nth-child($card)"
  in_theme main "$1"
  hub_toggle settings
}

# A new user starts in Light: its practice setup is pictured by the
# controls test; here Dark is chosen while the what's-new window still
# offers Practice, and its "try it" opens the setup (the window closes under the click).
in_theme main light
choose_theme dark
page whatsnew 'setTimeout(() => document.querySelector("[data-action=whatsnew-try]").click(), 0); return true' >/dev/null || true
picture practice '[data-view=practice-setup]' dark
press practice '[data-action=practice-close]'
sleep 1

for theme in dark light; do
  [[ $theme == light ]] && choose_theme light
  hub_toggle listen
  picture listen '[data-view=listen]' "$theme"
  hub_toggle listen
  hub_toggle ask
  picture input '[data-view=input]' "$theme"
  hub_toggle ask
  hub_toggle notes
  picture notes '[data-view=notes]' "$theme"
  hub_toggle notes
  hub_toggle settings
  picture panel '[data-view=panel]' "$theme"
  hub_toggle settings
done

e2e_stop_app
echo "theme_looks: ok"
