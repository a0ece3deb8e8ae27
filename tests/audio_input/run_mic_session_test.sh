#!/usr/bin/env bash
# The microphone end to end: a tone played into a private PulseAudio daemon's
# default source reaches the realtime stand-in as appended audio at 24 kHz.
# Usage: run_mic_session_test.sh <mic_session_check>
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 <mic_session_check>" >&2; exit 2; }
check=$1
# shellcheck source=../lib/private_pulseaudio.sh
source "$(dirname "$0")/../lib/private_pulseaudio.sh"

start_pulseaudio --load="module-null-sink sink_name=vorn_mic rate=48000 channels=1"
pactl set-default-source vorn_mic.monitor
play_tone vorn_mic 48000
sleep 0.5  # past the block the idle sink rendered before the player came

out=$scratch/out.txt
status=0
timeout 30 "$check" >"$out" 2>"$scratch/err.txt" || status=$?
said() { tr '\n' ' ' <"$out"; }
field() { sed -n "s/^$1: //p" "$out" | head -n 1; }
[[ $status -eq 0 ]] || { echo "FAIL: status $status: $(said) $(tail -n 5 "$scratch/err.txt")" >&2; exit 1; }

appends=$(field appends)
samples=$(field samples)
crossings=$(field crossings)
# 3 s of capture in blocks of 4097 samples (about 170 ms each). A null sink
# may hold back its first second or so, so only the upper bound is tight.
((appends >= 5)) || fail "only $appends appends in 3 s"
((samples == appends * 4097)) || fail "$samples samples in $appends appends: not whole 24 kHz blocks"
((samples <= 24000 * 32 / 10)) || fail "$samples samples in 3 s at 24 kHz"
((crossings >= 836 && crossings <= 924)) || fail "$crossings zero crossings per second, expected 880 (440 Hz at 24 kHz)"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "microphone session: $appends appends, $samples samples, $crossings crossings per second"
