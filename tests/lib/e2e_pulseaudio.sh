# Sourced by the end-to-end tests that need a microphone: a throwaway
# PulseAudio daemon in the caller's private HOME and XDG_RUNTIME_DIR (set them
# first), with a null sink whose monitor is the default source, so the app
# sees a microphone. The caller's own sound server is never touched.
#
# e2e_pulseaudio_start LOGDIR   starts it and waits until it answers
# e2e_pulseaudio_stop           stops it (safe to call twice)

e2e_pulse_pid=

e2e_pulseaudio_start() {
  local logdir=$1 _
  command -v pulseaudio >/dev/null && command -v pactl >/dev/null ||
    { echo "pulseaudio is not installed (scripts/bootstrap)" >&2; return 1; }
  [[ -n "${XDG_RUNTIME_DIR:-}" && "$XDG_RUNTIME_DIR" != /run/user/* ]] ||
    { echo "e2e_pulseaudio_start needs a private XDG_RUNTIME_DIR" >&2; return 1; }
  pulseaudio --daemonize=no --system=false --exit-idle-time=-1 -n --use-pid-file=no \
    --load=module-native-protocol-unix --load="module-null-sink sink_name=vorn_e2e" \
    >"$logdir/pulseaudio.log" 2>&1 &
  e2e_pulse_pid=$!
  for _ in $(seq 100); do
    kill -0 "$e2e_pulse_pid" 2>/dev/null || break
    if pactl info >/dev/null 2>&1; then
      pactl set-default-source vorn_e2e.monitor
      return 0
    fi
    sleep 0.1
  done
  echo "pulseaudio did not come up: $(cat "$logdir/pulseaudio.log")" >&2
  return 1
}

e2e_pulseaudio_stop() {
  [[ -n "$e2e_pulse_pid" ]] || return 0
  kill "$e2e_pulse_pid" 2>/dev/null || true
  wait "$e2e_pulse_pid" 2>/dev/null || true
  e2e_pulse_pid=
}
