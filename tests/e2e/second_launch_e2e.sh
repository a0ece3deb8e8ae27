#!/usr/bin/env bash
# A second launch that hands its vorn:// link to the running app ends at
# once with status 0 and prints nothing of a sanitizer, leak checks on, so
# the browser's opener sees success. Usage: second_launch_e2e.sh VORN ARTIFACTS
set -euo pipefail

vorn=$1
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$2/second_launch"
e2e_start_display
export VORN_DEV_AUTH_TOKEN=second-launch-token
e2e_seed_tutorial_done
e2e_start_app "$vorn" second_launch
wait_page main 'return document.readyState === "complete"' 90 || fail "main never loaded its page"

for n in 1 2 3; do
  status=0
  ASAN_OPTIONS=detect_leaks=1 timeout 60 "$vorn" "vorn://nothing-here-$n" >"$e2e_dir/launch$n.log" 2>&1 || status=$?
  ((status == 0)) || fail "second launch $n ended with $status: $(tail -n 20 "$e2e_dir/launch$n.log")"
  grep -q -E 'Sanitizer|runtime error:' "$e2e_dir/launch$n.log" &&
    fail "second launch $n printed a sanitizer report: $(head -n 20 "$e2e_dir/launch$n.log")"
  grep -q 'handed this launch to it' "$e2e_dir/launch$n.log" || fail "second launch $n did not hand its link over"
  wait_for 30 grep -q "nothing-here-$n" "$e2e_app_log" || fail "link $n did not reach the running app"
done
e2e_stop_app
echo "second launch: ok"
