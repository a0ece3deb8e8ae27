#!/usr/bin/env bash
# Global shortcuts of the real app on a fresh X display, pressed by xdotool
# as another application's user would: a stored combination shows and hides
# the Notes window, a held key acts once, the hide shortcut hides every
# window and brings the same ones back, and a combination another X client
# holds is refused at start-up while the others work.
set -euo pipefail

vorn=$1
holder=$2
artifacts=$3
mkdir -p "$artifacts"

tmp=$(mktemp -d)
pid=
holder_pid=
cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid"; wait "$pid" || true; fi
  if [[ -n "$holder_pid" ]]; then kill "$holder_pid" 2>/dev/null || true; fi
  cp "$tmp/out.log" "$artifacts/global_shortcuts.log" 2>/dev/null || true
  rm -rf "$tmp" 2>/dev/null || { sleep 1; rm -rf "$tmp" 2>/dev/null; } || true
}
trap cleanup EXIT

export HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache
export XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export VORN_LOG=debug
export VORN_DEV_AUTH_TOKEN=global-shortcuts-token

fail() { echo "FAIL: $*" >&2; echo "--- app output" >&2; tail -n 80 "$tmp/out.log" >&2 || true; exit 1; }

wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < end)) || return 1
    sleep 0.25
  done
}

# Notes on another combination than its default; the others as they come.
data=$XDG_DATA_HOME/com.vorn.app
mkdir -p "$data"
cat >"$data/vorn-settings.json" <<'JSON'
{"settings": {"audioSource": "system", "qualityMode": "balanced", "alwaysOnTop": true, "autoDeleteDays": 30,
  "enableNotifications": true, "hasSeenTutorial": true,
  "shortcuts": {"listen": "CommandOrControl+Shift+L", "answer": "CommandOrControl+Shift+I",
    "panel": "CommandOrControl+Shift+P", "notes": "Alt+Shift+N", "context": "CommandOrControl+Shift+V",
    "hide": "CommandOrControl+Shift+H", "opacity": "CommandOrControl+Shift+O",
    "opacityUp": "CommandOrControl+Shift+Up", "opacityDown": "CommandOrControl+Shift+Down",
    "cursorPrivate": ""}}}
JSON

# Another X client holds the opacity combination before Vorn starts.
"$holder" o ctrl shift >"$tmp/holder.log" 2>&1 &
holder_pid=$!
wait_for 10 grep -q holding "$tmp/holder.log" || fail "the holder could not grab Ctrl+Shift+O: $(cat "$tmp/holder.log")"

"$vorn" >"$tmp/out.log" 2>&1 &
pid=$!

wait_for 90 xdotool search --onlyvisible --name '^Vorn$' || fail "no visible window titled Vorn"
main=$(xdotool search --onlyvisible --name '^Vorn$' | head -n 1)
wait_for 60 grep -q '\[boot\] core answered version' "$tmp/out.log" || fail "the page never reached the core"

grep -q "Failed to register default shortcut 'opacity' (CommandOrControl+Shift+O): Shortcut 'CommandOrControl+Shift+O' is taken by another application" "$tmp/out.log" ||
  fail "no start-up warning for the held combination"
(( $(grep -c 'Failed to register default shortcut' "$tmp/out.log") == 1 )) || fail "other defaults failed too"

# A window of the app's class with this size is shown.
shown_sized() {
  local w
  for w in $(xdotool search --onlyvisible --class vorn); do
    [[ "$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')" == "$1" ]] && return 0
  done
  return 1
}
hidden_sized() { ! shown_sized "$1"; }
triggered() { grep -c "Shortcut triggered: $1" "$tmp/out.log" || true; }

# The focus is elsewhere (the root window): the keys are global.
xdotool key --clearmodifiers alt+shift+n
wait_for 60 shown_sized 960x640 || fail "Alt+Shift+N did not show the Notes window"
# Its default no longer belongs to Notes.
xdotool key --clearmodifiers ctrl+shift+n
sleep 1
(( $(triggered notes) == 1 )) || fail "Ctrl+Shift+N acted on Notes"

xdotool key --clearmodifiers alt+shift+n
wait_for 30 hidden_sized 960x640 || fail "Alt+Shift+N did not hide the Notes window"

# Held: the key is pressed again without a release, as the server's repeat does.
before=$(triggered notes)
xdotool keydown alt+shift+n
sleep 0.3
xdotool keydown n
sleep 0.3
xdotool keydown n
xdotool keyup n
xdotool keyup alt+shift
wait_for 30 shown_sized 960x640 || fail "holding Alt+Shift+N did not show the Notes window"
sleep 1
(( $(triggered notes) == before + 1 )) || fail "a held key acted $(( $(triggered notes) - before )) times"

# Hide: every window of ours goes, and the same ones come back.
visible_now() { xdotool search --onlyvisible --class vorn 2>/dev/null | sort | tr '\n' ' '; }
shown_before=$(visible_now)
xdotool key --clearmodifiers ctrl+shift+h
wait_for 30 bash -c '! xdotool search --onlyvisible --class vorn' || fail "windows still shown after the hide shortcut"
xdotool key --clearmodifiers ctrl+shift+h
same_again() { [[ "$(visible_now)" == "$shown_before" ]]; }
wait_for 30 same_again || fail "shown before the hide: $shown_before; after showing again: $(visible_now)"
wait_for 30 shown_sized 960x640 || fail "Notes did not come back"

# The combination held elsewhere stays refused; the rest still act.
xdotool key --clearmodifiers ctrl+shift+o
sleep 1
(( $(triggered opacity) == 0 )) || fail "the held combination reached Vorn"
xdotool key --clearmodifiers ctrl+shift+Up
wait_for 10 grep -q 'Shortcut triggered: opacity_up' "$tmp/out.log" || fail "Ctrl+Shift+Up did not act"

kill -0 "$pid" || fail "the app is gone"
echo "global shortcuts: ok"
