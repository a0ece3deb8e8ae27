#!/usr/bin/env bash
# Checks the PulseAudio microphone input against a private PulseAudio daemon.
# The default source is a null sink's monitor and a client plays a tone into
# that sink, standing in for a microphone.
# Usage: run_audio_input_test.sh <audio_input_check>
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 <audio_input_check>" >&2; exit 2; }
check=$1
# shellcheck source=../lib/private_pulseaudio.sh
source "$(dirname "$0")/../lib/private_pulseaudio.sh"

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
start_pulseaudio --load="module-null-sink sink_name=vorn_test rate=44100 channels=2" \
  --load="module-null-sink sink_name=vorn_other"
pactl set-default-sink vorn_other
pactl set-default-source vorn_test.monitor

run_check 10 has-source
[[ "$(field source)" == yes ]] || fail "has-source said '$(said)'"

# The tone at the sink's own 44.1 kHz (another rate would switch the idle sink to it).
play_tone vorn_test 44100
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
