#!/usr/bin/env bash
# The scripts each window parses: a returning, signed-in user's app (a build
# with the page driver) with the HUB, then Listen, Ask, Notes, Settings and
# Help opened from the HUB's buttons and shortcuts; for each window, the
# scripts its page loaded (the entry and every chunk, from the page's
# resource timing) and their summed size in the built front-end. Prints one
# line per window: label, KiB of JavaScript, number of scripts.
# Usage: window_scripts.sh VORN SERVICES DIST   (DIST: the built web/dist)
set -euo pipefail

vorn=$1 services=$2 dist=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../tests/lib/e2e_app.sh
source "$here/../tests/lib/e2e_app.sh"
e2e_begin "${BENCH_ARTIFACTS:-$(mktemp -d)}"
e2e_start_display
e2e_start_pulseaudio
e2e_start_services "$services"
e2e_seed_tutorial_done
export VORN_DEV_AUTH_TOKEN=test-token
trap e2e_stop_all EXIT

e2e_start_app "$vorn" bench
wait_page main 'return !!document.querySelector("[data-view=hub] [data-action=listen]")' 90 || fail "no HUB"
hub_press() {
  page_value main "document.querySelector('[data-view=hub] [data-action=$1]').click(); return true" >/dev/null ||
    fail "could not press the HUB's $1"
}
scripts_js='const names = [...document.scripts].map((s) => s.src)
    .concat([...document.querySelectorAll("link[href]")].map((l) => l.href))
    .concat(performance.getEntriesByType("resource").map((e) => e.name))
    .filter((n) => n.endsWith(".js")).map((n) => new URL(n).pathname);
  return [...new Set(names)]'
report() {
  local label=$1 list total=0 count=0 file
  wait_page "$label" 'return document.readyState === "complete" && !!document.querySelector("[data-view]")' 60 ||
    fail "the window $label did not show a view"
  sleep 1
  list=$(page_value "$label" "$scripts_js") || fail "could not list the scripts of $label"
  while read -r file; do
    [[ -n "$file" ]] || continue
    total=$((total + $(stat -c %s "$dist$file")))
    count=$((count + 1))
  done < <(jq -r '.[]' <<<"$list")
  printf '%-10s %6d KiB %3d scripts\n' "$label" $((total / 1024)) "$count"
}

report main
hub_press listen; report listen
hub_press ask; report input
hub_press notes; report notes
hub_press settings; report panel
page_value main 'window.dispatchEvent(new KeyboardEvent("keydown", {key: "/", ctrlKey: true})); return true' >/dev/null
report help
