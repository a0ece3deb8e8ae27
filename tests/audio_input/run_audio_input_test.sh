#!/usr/bin/env bash
# Checks the PulseAudio microphone input against a throwaway PulseAudio daemon
# whose socket, cookie and state live in a temporary home, so the sound server
# of whoever runs it is never touched. The default source is a null sink's
# monitor and a client plays a tone into that sink, standing in for a
# microphone. Works as root: the daemon only warns, because HOME and
# XDG_RUNTIME_DIR are private and it runs in the foreground without a pid file.
# Usage: run_audio_input_test.sh <audio_input_check>
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 <audio_input_check>" >&2; exit 2; }
check=$1
for tool in pulseaudio pactl pacat awk timeout; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

scratch=$(mktemp -d)
daemon_pid=
recorder_pid=
player_pid=
stop() { [[ -z "$1" ]] || { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }; }
cleanup() {
  stop "$recorder_pid"
  stop "$player_pid"
  stop "$daemon_pid"
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -m 700 "$scratch/home" "$scratch/run"
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run
export XDG_CONFIG_HOME=$scratch/home/.config XDG_CACHE_HOME=$scratch/home/.cache
# Nothing may lead a client to the caller's own server (the X11 root window
# can name one too) or the daemon to the caller's own D-Bus.
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE PULSE_CLIENTCONFIG
unset PULSE_RUNTIME_PATH PULSE_STATE_PATH DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

out=$scratch/out.txt
status=0
# Runs the check with a time limit; leaves its status in $status.
run_check() {
  local limit=$1; shift
  status=0
  timeout "$limit" "$check" "$@" >"$out" 2>"$scratch/err.txt" || status=$?
}
said() { tr '\n' ' ' <"$out"; }
# The value after "<key>: " in the output.
field() { sed -n "s/^$1: //p" "$out" | head -n 1; }

# No server: the open fails at once with a message naming the sound server,
# and there is no default source.
PULSE_SERVER=unix:$scratch/run/absent run_check 10 record 1
[[ $status -eq 1 ]] || fail "no server: status $status, expected 1: $(said)"
grep -q '^error: cannot connect to the sound server' "$out" || fail "no server: said '$(said)'"
PULSE_SERVER=unix:$scratch/run/absent run_check 10 has-source
[[ "$(field source)" == no ]] || fail "no server: has-source said '$(said)'"

# The tone goes to vorn_test, whose monitor is the default source; the default
# sink is another one, so only the default source carries the tone.
pulseaudio --daemonize=no --system=false --exit-idle-time=-1 -n --use-pid-file=no \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=vorn_test rate=44100 channels=2" \
  --load="module-null-sink sink_name=vorn_other" \
  >"$scratch/pulseaudio.log" 2>&1 &
daemon_pid=$!
ready=
for _ in $(seq 100); do
  kill -0 "$daemon_pid" 2>/dev/null || break
  if pactl info >/dev/null 2>&1; then ready=1; break; fi
  sleep 0.1
done
if [[ -z "$ready" ]]; then
  echo "pulseaudio did not come up; its output:" >&2
  cat "$scratch/pulseaudio.log" >&2
  exit 1
fi
pactl set-default-sink vorn_other
pactl set-default-source vorn_test.monitor

run_check 10 has-source
[[ "$(field source)" == yes ]] || fail "has-source said '$(said)'"

# The tone: 440 Hz at the sink's own 44.1 kHz (another rate would switch the
# idle sink to it), played by a client as an application would. Its short
# latency keeps the null sink rendering in small blocks; left alone, the sink
# renders up to 2 s ahead and a new recording waits that long for audio.
LC_ALL=C awk 'BEGIN {
  pi = atan2(0, -1)
  for (;;) for (i = 0; i < 44100; i++) {
    v = int(16000 * sin(2 * pi * 440 * i / 44100)); if (v < 0) v += 65536
    printf "%c%c", v % 256, int(v / 256)
  }
}' | pacat --playback --device=vorn_test --format=s16le --rate=44100 --channels=1 --latency-msec=20 \
  2>"$scratch/player.log" &
player_pid=$!
# A first short recording waits out the block the sink rendered before the player came.
run_check 10 record 0.2

# The source's own rate and channels, float samples, and the tone's frequency
# measured in samples, so a wrong rate moves it: 440 Hz crosses zero 880
# times a second. The same through the resampler at 24 kHz.
run_check 10 record 1.5
if [[ $status -ne 0 ]]; then
  fail "record: status $status: $(said)"
else
  [[ "$(field config)" == "vorn_test.monitor 44100 2 F32" ]] || fail "record: config '$(field config)'"
  samples=$(field samples)
  # 1.5 s of two channels from the first buffer on.
  ((samples >= 44100 * 2 * 13 / 10 && samples <= 44100 * 2 * 17 / 10)) || fail "record: $samples samples in 1.5 s"
  peak=$(field peak)
  awk -v p="$peak" 'BEGIN { exit !(p > 0.2 && p < 0.8) }' || fail "record: peak $peak, expected about 0.49"
  crossings=$(field crossings)
  ((crossings >= 836 && crossings <= 924)) || fail "record: $crossings zero crossings per second, expected 880"
  read -r resampled resampled_crossings <<<"$(field resampled)"
  ((resampled >= 24000 * 12 / 10 && resampled <= 24000 * 17 / 10)) || fail "resampled: $resampled samples in 1.5 s"
  ((resampled_crossings >= 836 && resampled_crossings <= 924)) ||
    fail "resampled: $resampled_crossings zero crossings per second, expected 880"
fi

# The source going away mid-stream reaches the error callback; then there is
# no default source left.
"$check" until-error 10 >"$scratch/recorder.txt" 2>&1 &
recorder_pid=$!
for _ in $(seq 50); do grep -q '^started' "$scratch/recorder.txt" && break; sleep 0.1; done
grep -q '^started' "$scratch/recorder.txt" || fail "source removed: the stream did not start: $(tr '\n' ' ' <"$scratch/recorder.txt")"
pactl unload-module module-null-sink
status=0
wait "$recorder_pid" || status=$?
recorder_pid=
[[ $status -eq 0 ]] || fail "source removed: status $status: $(tr '\n' ' ' <"$scratch/recorder.txt")"
grep -q '^stream error: recording from "vorn_test.monitor" stopped' "$scratch/recorder.txt" ||
  fail "source removed: said '$(tr '\n' ' ' <"$scratch/recorder.txt")'"

run_check 10 has-source
[[ "$(field source)" == no ]] || fail "no source: has-source said '$(said)'"
run_check 10 record 1
[[ $status -eq 3 ]] || fail "no source: status $status, expected 3: $(said)"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "audio input: all checks passed"
