#!/usr/bin/env bash
# The real executable on a fresh X display, for a returning user with a
# microphone: one window "Vorn", the HUB's 420 x 58 bar, the what's-new window,
# a page that reaches the core and hears back, a single instance, a
# screenshot that is not blank, and the help window opened from the HUB.
set -euo pipefail

vorn=$1
artifacts=$2
mkdir -p "$artifacts"

tmp=$(mktemp -d)
pid=
cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid"; wait "$pid" || true; fi
  e2e_pulseaudio_stop
  cp "$tmp/out.log" "$artifacts/walking_skeleton.log" 2>/dev/null || true
  # The web process may still be writing its caches for a moment after the app ended.
  rm -rf "$tmp" 2>/dev/null || { sleep 1; rm -rf "$tmp" 2>/dev/null; } || true
}
trap cleanup EXIT

export HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache
export XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER
# A returning user: the tutorial was finished before, so the onboarding goes
# on to the HUB, and the what's-new window greets this user once.
mkdir -p "$XDG_DATA_HOME/com.vorn.app"
printf '{"completedTutorialRevision":1}' >"$XDG_DATA_HOME/com.vorn.app/vorn-settings.json"
# A private sound server gives the app its microphone for the permissions step.
# shellcheck source=../lib/e2e_pulseaudio.sh
source "$(dirname "$0")/../lib/e2e_pulseaudio.sh"
export VORN_LOG=debug
# Signed in through the development token, so the HUB comes up without the sign-in window.
export VORN_DEV_AUTH_TOKEN=walking-skeleton-token

fail() { echo "FAIL: $*" >&2; echo "--- app output" >&2; tail -n 60 "$tmp/out.log" >&2 || true; exit 1; }
e2e_pulseaudio_start "$tmp" || fail "no private sound server"

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < end)) || return 1
    sleep 0.25
  done
}

"$vorn" >"$tmp/out.log" 2>&1 &
pid=$!

wait_for 90 xdotool search --onlyvisible --name '^Vorn$' || fail "no visible window titled Vorn"
mapfile -t windows < <(xdotool search --onlyvisible --name '^Vorn$')
((${#windows[@]} == 1)) || fail "expected one window titled Vorn, found ${#windows[@]}"
# It covers the screen while loading, then becomes the HUB.
geometry=
hub_sized() {
  geometry=$(xdotool getwindowgeometry "${windows[0]}" | sed -n 's/.*Geometry: //p')
  [[ "$geometry" == "420x58" ]]
}
wait_for 60 hub_sized || fail "window is $geometry, expected 420x58"

# The page's boot calls the core; its log line is written only after the answer arrived.
wait_for 60 grep -q 'calls plugin:app|version' "$tmp/out.log" || fail "the page's call never reached the core"
wait_for 30 grep -q '\[boot\] core answered version 1.3.4' "$tmp/out.log" || fail "the core's answer never reached the page"

# A second launch hands over to the running instance and exits 0.
timeout 30 "$vorn" >"$tmp/second.log" 2>&1 || fail "second launch exited with $? ($(cat "$tmp/second.log"))"
wait_for 10 grep -q 'second launch received' "$tmp/out.log" || fail "the first instance did not get the second launch"
kill -0 "$pid" || fail "the first instance is gone"

# The screenshot must show the page, not an empty window; painting may lag the boot.
colours=0
for _ in $(seq 1 60); do
  import -window root "$artifacts/main-window.png" || fail "screenshot failed"
  colours=$(convert "$artifacts/main-window.png" -format '%k' info:)
  ((colours > 2)) && break
  sleep 0.5
done
((colours > 2)) || fail "screenshot has $colours colours: blank"

# The what's-new window, also titled Vorn, told from the HUB by its size.
whats_new_shown() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Vorn$'); do
    [[ "$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')" == 440x380 ]] && return 0
  done
  return 1
}
wait_for 60 whats_new_shown || fail "a returning user was not shown the 440x380 what's-new window"

# Ctrl+/ in the HUB opens the help window: a page of its own that boots on
# its route and reaches the core as "help".
xdotool windowfocus --sync "${windows[0]}" || fail "could not focus the HUB"
xdotool key --clearmodifiers ctrl+slash
# 460 x 640, or shorter (never below 400) where that keeps it clear of the
# HUB's buttons.
help_shown() {
  local w g
  for w in $(xdotool search --onlyvisible --class vorn); do
    g=$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')
    [[ $g == 460x* ]] && ((${g#460x} >= 400 && ${g#460x} <= 640)) && return 0
  done
  return 1
}
wait_for 60 help_shown || fail "no 460-wide help window after Ctrl+/"
wait_for 60 grep -q 'help calls plugin:app|version' "$tmp/out.log" || fail "the help page never reached the core"

kill -TERM "$pid"
wait "$pid" || fail "the app did not end cleanly on SIGTERM"
pid=
echo "walking skeleton: ok ($geometry, $colours colours)"
