# Sourced by the end-to-end tests that use the real app the way a person does:
# on a display of their own, against the local test services and, where the
# test needs one, a private Secret Service; the pages are reached through the
# app's page driver (test builds only), which runs a script in the page of a
# window named by its label.
#
# e2e_begin ARTIFACTS       a scratch folder ($e2e_dir) holding fresh HOME and
#                           XDG folders; everything below is stopped at exit
#                           and the logs are kept in ARTIFACTS
# e2e_start_display         Xvfb on a free display, 1920 x 1080 (exports DISPLAY)
# e2e_start_keyring         a private session bus and gnome-keyring
# e2e_start_services BIN    the local test services; exports VORN_API_URL_DEV
#                           and VORN_UPDATER_ENDPOINT_DEV (their feed, 204
#                           until scripted); without them the feed is a closed
#                           port, so no test asks the real one
# e2e_start_pulseaudio      a private sound server whose default source is
#                           there, so the app sees a microphone
# e2e_seed_tutorial_done    a returning user's settings store: the tutorial
#                           was finished before
# e2e_pass_welcome          waits for the welcome in "main" and presses
#                           "Launch Vorn" (a new user's first start)
# e2e_start_app VORN NAME   the app, its output in NAME.log, its page driver's
#                           socket in $e2e_socket; waits until the socket is up
# e2e_stop_app              SIGTERM, and fails unless the app ends cleanly,
#                           with no sanitizer report in its output
# page WINDOW JS            runs JS (a function body: `return ...`, `await`
#                           allowed) in the page of WINDOW; prints the answer
#                           line, {"ok": value} or {"err": text}
# page_value WINDOW JS      prints the value alone; fails on an error answer
# wait_page WINDOW JS SECS  until JS answers a truthy value
# e2e_screenshot NAME       the whole screen into ARTIFACTS/NAME.png
# fail TEXT                 reports, shows the end of the app's output, exits 1

for tool in Xvfb jq socat xdotool xwininfo import; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/bootstrap)" >&2; exit 1; }
done
# shellcheck source=local_services.sh
source "$(dirname "${BASH_SOURCE[0]}")/local_services.sh"
# shellcheck source=e2e_pulseaudio.sh
source "$(dirname "${BASH_SOURCE[0]}")/e2e_pulseaudio.sh"

e2e_dir=
e2e_artifacts=
e2e_socket=
e2e_app_pid=
e2e_app_log=
e2e_display_pid=
e2e_bus_pid=
e2e_keyring_pid=
e2e_wm_pid=
e2e_compositor_pid=

e2e_stop_pid() {
  [[ -n "$1" ]] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

e2e_stop_all() {
  if [[ -n "$e2e_app_pid" ]]; then
    kill -TERM "$e2e_app_pid" 2>/dev/null || true
    wait "$e2e_app_pid" 2>/dev/null || true
    e2e_app_pid=
  fi
  stop_local_services
  e2e_pulseaudio_stop
  e2e_stop_pid "$e2e_compositor_pid"
  e2e_stop_pid "$e2e_wm_pid"
  e2e_compositor_pid= e2e_wm_pid=
  e2e_stop_pid "$e2e_keyring_pid"
  e2e_stop_pid "$e2e_bus_pid"
  e2e_stop_pid "$e2e_display_pid"
  e2e_keyring_pid= e2e_bus_pid= e2e_display_pid=
  if [[ -n "$e2e_dir" ]]; then
    cp "$e2e_dir"/*.log "$e2e_artifacts/" 2>/dev/null || true
    # The web processes may still be writing their caches for a moment.
    rm -rf "$e2e_dir" 2>/dev/null || { sleep 1; rm -rf "$e2e_dir" 2>/dev/null; } || true
    e2e_dir=
  fi
}

e2e_begin() {
  e2e_artifacts=$1
  mkdir -p "$e2e_artifacts"
  e2e_dir=$(mktemp -d)
  trap e2e_stop_all EXIT
  mkdir -p "$e2e_dir/home" "$e2e_dir/data" "$e2e_dir/config" "$e2e_dir/cache" "$e2e_dir/state"
  mkdir -m 700 "$e2e_dir/run"
  export HOME=$e2e_dir/home XDG_DATA_HOME=$e2e_dir/data XDG_CONFIG_HOME=$e2e_dir/config
  export XDG_CACHE_HOME=$e2e_dir/cache XDG_STATE_HOME=$e2e_dir/state XDG_RUNTIME_DIR=$e2e_dir/run
  # Nothing may lead the app to the caller's own display, bus, keyring or sound server.
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK PULSE_SERVER
  unset VORN_E2E_SOCKET VORN_DEV_AUTH_TOKEN VORN_UPDATER_PUBKEY_DEV
  export VORN_UPDATER_ENDPOINT_DEV=http://127.0.0.1:9/updates/feed
  export VORN_LOG=${VORN_LOG:-debug}
}

fail() {
  echo "FAIL: $*" >&2
  if [[ -n "$e2e_app_log" && -f "$e2e_app_log" ]]; then
    echo "--- app output ($e2e_app_log)" >&2
    tail -n 80 "$e2e_app_log" >&2
  fi
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < end)) || return 1
    sleep 0.25
  done
}

e2e_start_display() {
  # Xvfb picks a free display and writes its number once it accepts clients.
  Xvfb -displayfd 7 -screen 0 1920x1080x24 -nolisten tcp 7>"$e2e_dir/display" 2>"$e2e_dir/xvfb.log" &
  e2e_display_pid=$!
  wait_for 30 test -s "$e2e_dir/display" || fail "Xvfb did not start: $(cat "$e2e_dir/xvfb.log")"
  export DISPLAY=:$(head -n1 "$e2e_dir/display")
}

# A desktop on the display: openbox as the window manager and xcompmgr as
# the compositor, so the see-through windows are drawn as on a desktop.
e2e_start_desktop() {
  local tool
  for tool in openbox xcompmgr xprop; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/bootstrap)"
  done
  openbox --sm-disable >"$e2e_dir/openbox.log" 2>&1 &
  e2e_wm_pid=$!
  wait_for 30 eval "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
    fail "openbox did not start: $(cat "$e2e_dir/openbox.log")"
  xcompmgr >"$e2e_dir/xcompmgr.log" 2>&1 &
  e2e_compositor_pid=$!
  sleep 0.5
  kill -0 "$e2e_compositor_pid" || fail "xcompmgr did not start: $(cat "$e2e_dir/xcompmgr.log")"
}

e2e_start_keyring() {
  mkdir -m 700 "$e2e_dir/bus"
  # A bus with no service files: nothing is started behind our back (the
  # system's gnome-keyring would be, on the first call to the secrets name).
  cat >"$e2e_dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$e2e_dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$e2e_dir/bus.conf" --nofork --print-address >"$e2e_dir/bus.address" 2>"$e2e_dir/bus.log" &
  e2e_bus_pid=$!
  wait_for 30 test -s "$e2e_dir/bus.address" || fail "the session bus did not start: $(cat "$e2e_dir/bus.log")"
  export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$e2e_dir/bus.address")
  # An empty line is the password: the daemon creates the "login" collection
  # with it, unlocked, and makes it the default one.
  printf '\n' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$e2e_dir/keyring.log" 2>&1 &
  e2e_keyring_pid=$!
  # The daemon takes the name first and sets the default alias a moment later.
  wait_for 30 e2e_keyring_ready || fail "the keyring did not come up: $(cat "$e2e_dir/keyring.log")"
}

e2e_bus_call() {
  dbus-send --session --print-reply=literal "$@" 2>/dev/null | tr -d '[:space:]'
}

e2e_keyring_ready() {
  [[ "$(e2e_bus_call --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets)" == booleantrue ]] || return 1
  local alias_path
  alias_path=$(e2e_bus_call --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.Secret.Service.ReadAlias string:default)
  [[ -n "$alias_path" && "$alias_path" != / ]]
}

# The object paths of the keyring's items with these attributes: KEY VALUE...
keyring_items() {
  local entries=() pairs=""
  while (($# >= 2)); do pairs+="${pairs:+,}$1,$2"; shift 2; done
  dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.Secret.Service.SearchItems "dict:string:string:$pairs" 2>/dev/null |
    grep -o 'object path "[^"]*"' | sed 's/object path "\(.*\)"/\1/'
}

e2e_start_services() {
  start_local_services "$e2e_dir" "$1"
  export VORN_API_URL_DEV=$base
  export VORN_UPDATER_ENDPOINT_DEV=$base/updates/feed
}

e2e_start_pulseaudio() {
  e2e_pulseaudio_start "$e2e_dir" || fail "no private sound server"
}

e2e_seed_tutorial_done() {
  mkdir -p "$XDG_DATA_HOME/com.vorn.app"
  printf '{"completedTutorialRevision":1}' >"$XDG_DATA_HOME/com.vorn.app/vorn-settings.json"
}

e2e_pass_welcome() {
  wait_page main 'return !!document.querySelector("[data-view=welcome] [data-action=launch]")' 90 ||
    fail "main never showed the welcome"
  page_value main 'document.querySelector("[data-action=launch]").click(); return true' >/dev/null ||
    fail "could not press Launch Vorn"
}

e2e_start_app() {
  local vorn=$1 name=${2:-app}
  e2e_socket=$e2e_dir/page-$name.sock
  e2e_app_log=$e2e_dir/$name.log
  VORN_E2E_SOCKET=$e2e_socket "$vorn" >"$e2e_app_log" 2>&1 &
  e2e_app_pid=$!
  wait_for 60 e2e_socket_up || fail "the page driver did not come up at $e2e_socket"
}

e2e_socket_up() {
  kill -0 "$e2e_app_pid" 2>/dev/null || fail "the app ended during its start"
  [[ -S "$e2e_socket" ]]
}

e2e_stop_app() {
  kill -TERM "$e2e_app_pid"
  wait "$e2e_app_pid" || { e2e_app_pid=; fail "the app did not end cleanly on SIGTERM"; }
  e2e_app_pid=
  # A sanitizer report on a thread that outlived main need not change the exit status.
  if grep -q -E 'ERROR: (Address|Leak|Thread)Sanitizer|runtime error:' "$e2e_app_log"; then
    fail "a sanitizer report in the app's output"
  fi
}

page() {
  local request
  request=$(jq -cn --arg window "$1" --arg js "$2" '{window: $window, js: $js}')
  # socat ends once the driver has answered and closed; the timeout bounds a page that never answers.
  printf '%s\n' "$request" | timeout 120 socat -t 120 - "UNIX-CONNECT:$e2e_socket"
}

page_value() {
  local answer
  answer=$(page "$1" "$2") || return 1
  jq -e 'has("ok")' >/dev/null <<<"$answer" || { echo "$answer" >&2; return 1; }
  jq -c '.ok' <<<"$answer"
}

wait_page() {
  local window=$1 js=$2 limit=$3 answer=
  local end=$((SECONDS + limit))
  while :; do
    answer=$(page "$window" "$js" 2>/dev/null) || answer=
    jq -e '.ok' >/dev/null 2>&1 <<<"$answer" && return 0
    ((SECONDS < end)) || break
    sleep 0.25
  done
  echo "wait_page $window: last answer ${answer:-none} to: $js" >&2
  return 1
}

e2e_screenshot() {
  import -window root "$e2e_artifacts/$1.png"
}
