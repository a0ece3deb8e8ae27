#!/usr/bin/env bash
# Runs one test program against a throwaway Secret Service: a private session
# bus and a gnome-keyring whose files live in a temporary home, so the real
# keyring of whoever runs it is never read or written. Needs no display and
# works as root. Usage: run_with_keyring.sh <test-binary> [args...]
set -euo pipefail

if [[ "${1:-}" != --inside-bus ]]; then
  [[ $# -ge 1 ]] || { echo "usage: $0 <test-binary> [args...]" >&2; exit 2; }
  for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
  done
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -m 700 "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/run"
  export HOME=$scratch XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config
  export XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/run
  # Nothing may lead the test to the caller's own bus, keyring or display.
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  # A bus with no service files: nothing is started behind our back (the
  # system's gnome-keyring would be, on the first call to the secrets name).
  cat >"$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  # dbus-run-session stops the bus when the inner run ends and passes on its status.
  status=0
  dbus-run-session --config-file="$scratch/bus.conf" -- "$0" --inside-bus "$@" || status=$?
  exit "$status"
fi
shift

# An empty line is the password: the daemon creates the "login" collection
# with it, unlocked, and makes it the default one. (At end of input with no
# line at all it creates nothing and the default alias stays unset.)
printf '\n' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$XDG_RUNTIME_DIR/keyring.log" 2>&1 &
keyring_pid=$!
trap 'kill "$keyring_pid" 2>/dev/null || true; wait "$keyring_pid" 2>/dev/null || true' EXIT

bus_call() {
  dbus-send --session --print-reply=literal "$@" 2>/dev/null | tr -d '[:space:]'
}
# The daemon takes the name first and sets the default alias a moment later.
ready=
for _ in $(seq 100); do
  kill -0 "$keyring_pid" 2>/dev/null || break
  owned=$(bus_call --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets || true)
  if [[ "$owned" == booleantrue ]]; then
    alias_path=$(bus_call --dest=org.freedesktop.secrets /org/freedesktop/secrets \
      org.freedesktop.Secret.Service.ReadAlias string:default || true)
    if [[ -n "$alias_path" && "$alias_path" != / ]]; then ready=1; break; fi
  fi
  sleep 0.1
done
if [[ -z "$ready" ]]; then
  echo "the keyring did not come up with a default collection; its output:" >&2
  cat "$XDG_RUNTIME_DIR/keyring.log" >&2
  exit 1
fi

status=0
"$@" || status=$?
exit "$status"
