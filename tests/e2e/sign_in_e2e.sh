#!/usr/bin/env bash
# Sign-in end to end on a fresh X display with a real Secret Service and the
# local test services as the backend: with no token the sign-in window shows
# instead of the HUB; the link vorn://auth?code=..., opened by the desktop
# through the registered handler, reaches the running instance, which trades the code for a token, keeps it in
# the keyring and shows the HUB; the next start finds the token and goes
# straight to the HUB. Run inside run_with_keyring.sh and xvfb-run.
set -euo pipefail

vorn=$1
services=$2
artifacts=$3
mkdir -p "$artifacts"

tmp=$(mktemp -d)
pid=
# shellcheck source=../lib/local_services.sh
source "$(dirname "$0")/../lib/local_services.sh"
cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid"; wait "$pid" || true; fi
  stop_local_services
  cat "$tmp"/run*.log >"$artifacts/sign_in.log" 2>/dev/null || true
  rm -rf "$tmp" 2>/dev/null || { sleep 1; rm -rf "$tmp" 2>/dev/null; } || true
}
trap cleanup EXIT

export XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache
export VORN_LOG=debug
unset VORN_DEV_AUTH_TOKEN

fail() { echo "FAIL: $*" >&2; echo "--- app output" >&2; tail -n 80 "$tmp"/run*.log >&2 || true; exit 1; }
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < end)) || return 1
    sleep 0.25
  done
}
visible() { xdotool search --onlyvisible --name "$1"; }
not_visible() { ! xdotool search --onlyvisible --name "$1"; }

start_local_services "$tmp" "$services"
export VORN_API_URL_DEV=$base
curl -sf -X POST "$base/__control/valid-token" -d '{"token":"exchanged-token"}' >/dev/null

start() {
  "$vorn" >"$tmp/run$1.log" 2>&1 &
  pid=$!
}
stop() {
  kill -TERM "$pid"
  wait "$pid" || fail "the app did not end cleanly on SIGTERM"
  pid=
}

# First start: no token anywhere.
start 1
wait_for 90 visible '^Sign in$' || fail "no sign-in window"
not_visible '^Vorn$' || fail "the HUB shows before sign-in"

# The browser's way back: the desktop opens the link with the registered
# handler, a second launch of the app.
"$(dirname "$0")/../../scripts/register-links" "$vorn"
timeout 30 xdg-open 'vorn://auth?code=test-code' >"$tmp/second.log" 2>&1 || fail "xdg-open exited with $?: $(cat "$tmp/second.log")"
wait_for 30 grep -q 'second launch received' "$tmp/run1.log" || fail "the link did not reach the first instance"
exchanges=$(curl -sf "$base/__control/requests" | grep -o '"path":"/api/auth/electron/exchange"' | wc -l)
((exchanges == 1)) || fail "expected one code exchange, saw $exchanges"
wait_for 60 visible '^Vorn$' || fail "no HUB after sign-in"
wait_for 30 not_visible '^Sign in$' || fail "the sign-in window stayed"
grep -q 'exchanged-token' "$tmp/run1.log" && fail "the token was logged"
stop

# Second start: the keyring has the token.
start 2
wait_for 90 visible '^Vorn$' || fail "no HUB with a stored token"
not_visible '^Sign in$' || fail "sign-in asked again with a stored token"
stop
echo "sign-in: ok"
