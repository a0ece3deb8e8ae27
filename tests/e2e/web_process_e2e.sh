#!/usr/bin/env bash
# A window whose web process ends reloads its page and answers again; a page
# whose process keeps ending (more than three times a minute) shows a short
# error text instead of reloading for ever. Usage: web_process_e2e.sh VORN ARTIFACTS
set -euo pipefail

vorn=$1
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$2/web_process"
e2e_start_display
export VORN_DEV_AUTH_TOKEN=web-process-token
e2e_seed_tutorial_done
e2e_start_pulseaudio
e2e_start_app "$vorn" web_process
wait_page main 'return !!document.querySelector("[data-view=hub]")' 90 || fail "main never showed the HUB"

# The web processes started by the app (directly or through a sandbox).
web_processes() {
  local pid comm parent
  for pid in $(pgrep -f WebKitWebProcess); do
    parent=$pid
    while ((parent > 1)); do
      parent=$(awk '{print $4}' "/proc/$parent/stat" 2>/dev/null) || break
      if ((parent == e2e_app_pid)); then
        comm=$(cat "/proc/$pid/comm" 2>/dev/null) || break
        [[ "$comm" == WebKitWebProces* ]] && echo "$pid"
        break
      fi
    done
  done
}
reloads() { grep -c 'the web process of main crashed: reloading its page' "$e2e_app_log" || true; }
reloads_reach() { (($(reloads) >= $1)); }
kill_web_processes() {
  local pids
  pids=$(web_processes)
  [[ -n "$pids" ]] || fail "the app has no web process"
  # shellcheck disable=SC2086
  kill -KILL $pids
}

# The first end: the same page comes back, fresh, and answers the driver.
page_value main 'window.__beforeCrash = true; return true' >/dev/null || fail "could not mark main's page"
kill_web_processes
wait_for 30 reloads_reach 1 || fail "no reload after main's web process ended"
wait_page main 'return !window.__beforeCrash && !!document.querySelector("[data-view=hub]")' 90 ||
  fail "main's page did not come back after its web process ended"
e2e_screenshot reloaded

# Two more ends within the minute are reloaded too; the fourth is not.
for n in 2 3; do
  kill_web_processes
  wait_for 30 reloads_reach "$n" || fail "no reload after end number $n"
  wait_for 30 test -n "$(web_processes)" || fail "no web process after reload number $n"
done
kill_web_processes
wait_for 30 grep -q 'the web process of main crashed again (4 times within 60 s): showing an error page' \
  "$e2e_app_log" || fail "no error page after the fourth end"
wait_page main 'return !!document.querySelector("[data-view=page-crashed]")' 60 ||
  fail "main does not show the error text"
(($(reloads) == 3)) || fail "main was reloaded $(reloads) times"
e2e_screenshot error_page
e2e_stop_app
echo "web process: ok"
