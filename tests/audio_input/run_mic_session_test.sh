#!/usr/bin/env bash
# The microphone end to end: a tone played into a private PulseAudio daemon's
# default source reaches the realtime stand-in as appended audio at 24 kHz,
# once through the capture thread alone and once from a shell, through
# `vorn-probe --audio pulse` starting and stopping a listening session
# against the local test services.
# Usage: run_mic_session_test.sh <mic_session_check> <vorn-probe> <vorn-test-services>
set -euo pipefail

[[ $# -eq 3 ]] || { echo "usage: $0 <mic_session_check> <vorn-probe> <vorn-test-services>" >&2; exit 2; }
check=$1 probe=$2 services=$3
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

echo "microphone session: $appends appends, $samples samples, $crossings crossings per second"

# The same road from a shell. The services end when their input closes.
# shellcheck source=../lib/local_services.sh
source "$(dirname "$0")/../lib/local_services.sh"
trap 'stop_local_services; cleanup_pulseaudio' EXIT
start_local_services "$scratch" "$services"
secret=tok-$RANDOM$RANDOM
curl -sf -X POST "$base/__control/valid-token" -d "{\"token\":\"$secret\"}" >/dev/null
# The first secret the fresh services mint is the one their realtime stand-in takes.
curl -sf -X POST "$base/__control/realtime/secret" -d '{"secret":"test-client-secret-1"}' >/dev/null
mkdir -p "$scratch/xdg/data" "$scratch/xdg/state" "$scratch/xdg/cache"
probe_out=$scratch/probe.txt
{
  echo '{"window":"listen","cmd":"get_microphone_status","args":{}}'
  echo "{\"window\":\"listen\",\"cmd\":\"start_realtime_session\",\"args\":{\"token\":\"$secret\",\"audioSource\":\"microphone\"}}"
  sleep 3
  echo '{"window":"listen","cmd":"stop_realtime_session","args":{}}'
} | XDG_DATA_HOME=$scratch/xdg/data XDG_STATE_HOME=$scratch/xdg/state XDG_CACHE_HOME=$scratch/xdg/cache \
  VORN_API_URL_DEV=$base VORN_REALTIME_URL_DEV=ws://${base#http://} \
  timeout 60 "$probe" --audio pulse >"$probe_out" 2>"$scratch/probe-err.txt" || fail "vorn-probe --audio pulse: status $?"
grep -q '^{"id":2,"ok"' "$probe_out" || fail "start_realtime_session: $(grep '^{"id":2,' "$probe_out") $(tail -n 5 "$scratch/probe-err.txt")"
grep -q '^{"id":3,"ok"' "$probe_out" || fail "stop_realtime_session: $(grep '^{"id":3,' "$probe_out")"
curl -sf "$base/__control/realtime/frames" >"$scratch/frames.json"
read -r probe_appends probe_samples probe_crossings < <(python3 - "$scratch/frames.json" <<'PY'
import base64, json, struct, sys
pcm = b""
appends = 0
for frame in json.load(open(sys.argv[1])):
    if frame["kind"] != "text":
        continue
    try:
        message = json.loads(frame["data"])
    except ValueError:
        continue
    if isinstance(message, dict) and message.get("type") == "input_audio_buffer.append":
        appends += 1
        pcm += base64.b64decode(message.get("audio", ""))
samples = struct.unpack("<%dh" % (len(pcm) // 2), pcm[: len(pcm) // 2 * 2])
crossings, last, measured = 0, 0, samples[2400:]
for s in measured:
    if (s > 0 and last < 0) or (s < 0 and last > 0):
        crossings += 1
    if s != 0:
        last = s
print(appends, len(samples), crossings * 24000 // len(measured) if measured else 0)
PY
)
((probe_appends >= 5)) || fail "vorn-probe: only $probe_appends appends in 3 s"
((probe_samples == probe_appends * 4097)) || fail "vorn-probe: $probe_samples samples in $probe_appends appends"
((probe_crossings >= 836 && probe_crossings <= 924)) ||
  fail "vorn-probe: $probe_crossings zero crossings per second, expected 880"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "vorn-probe --audio pulse: $probe_appends appends, $probe_samples samples, $probe_crossings crossings per second"
