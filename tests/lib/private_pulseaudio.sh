# Sourced by the tests that need a sound server: a throwaway PulseAudio daemon
# whose socket, cookie and state live in a temporary home, so the sound server
# of whoever runs the test is never touched. Works as root: the daemon only
# warns, because HOME and XDG_RUNTIME_DIR are private and it runs in the
# foreground without a pid file.
#
# Gives: $scratch (removed at exit), fail and $failures, stop PID,
# start_pulseaudio MODULE-ARGS..., play_tone SINK RATE, and the pids
# $daemon_pid, $player_pid and $recorder_pid, all stopped at exit.

for tool in pulseaudio pactl pacat awk timeout; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

scratch=$(mktemp -d)
daemon_pid=
recorder_pid=
player_pid=
stop() { [[ -z "$1" ]] || { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }; }
cleanup_pulseaudio() {
  stop "$recorder_pid"
  stop "$player_pid"
  stop "$daemon_pid"
  rm -rf "$scratch"
}
trap cleanup_pulseaudio EXIT
mkdir -m 700 "$scratch/home" "$scratch/run"
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run
export XDG_CONFIG_HOME=$scratch/home/.config XDG_CACHE_HOME=$scratch/home/.cache
# Nothing may lead a client to the caller's own server (the X11 root window
# can name one too) or the daemon to the caller's own D-Bus.
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE PULSE_CLIENTCONFIG
unset PULSE_RUNTIME_PATH PULSE_STATE_PATH DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Starts the daemon with the native protocol and the given modules, each a
# "--load=..." argument, and waits until it answers.
start_pulseaudio() {
  pulseaudio --daemonize=no --system=false --exit-idle-time=-1 -n --use-pid-file=no \
    --load=module-native-protocol-unix "$@" >"$scratch/pulseaudio.log" 2>&1 &
  daemon_pid=$!
  local _
  for _ in $(seq 100); do
    kill -0 "$daemon_pid" 2>/dev/null || break
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "pulseaudio did not come up; its output:" >&2
  cat "$scratch/pulseaudio.log" >&2
  exit 1
}

# A 440 Hz tone into SINK at RATE, played by a client as an application
# would. Its short latency keeps a null sink rendering in small blocks; left
# alone, the sink renders up to 2 s ahead and a new recording waits that long.
play_tone() {
  local sink=$1 rate=$2
  LC_ALL=C awk -v rate="$rate" 'BEGIN {
    pi = atan2(0, -1)
    for (;;) for (i = 0; i < rate; i++) {
      v = int(16000 * sin(2 * pi * 440 * i / rate)); if (v < 0) v += 65536
      printf "%c%c", v % 256, int(v / 256)
    }
  }' | pacat --playback --device="$sink" --format=s16le --rate="$rate" --channels=1 --latency-msec=20 \
    2>"$scratch/player.log" &
  player_pid=$!
}
