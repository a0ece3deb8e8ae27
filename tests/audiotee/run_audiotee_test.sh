#!/usr/bin/env bash
# Runs audiotee against a private PulseAudio daemon. A null sink stands in for
# the speakers and a client plays a tone into it.
# Usage: run_audiotee_test.sh <audiotee>
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 <audiotee>" >&2; exit 2; }
audiotee=$1
# shellcheck source=../lib/private_pulseaudio.sh
source "$(dirname "$0")/../lib/private_pulseaudio.sh"
for tool in od head; do command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }; done

out=$scratch/out.raw
err=$scratch/err.txt
status=0
# Runs audiotee with a time limit; leaves its status in $status.
run_audiotee() {
  local limit=$1; shift
  status=0
  timeout "$limit" "$audiotee" "$@" >"$out" 2>"$err" || status=$?
}
stderr_text() { tr '\n' ' ' <"$err"; }

# Bad command lines: usage status, a message, no audio. No server is needed.
bad_arguments=(
  "--sample-rate"
  "--sample-rate abc"
  "--sample-rate 0"
  "--sample-rate -24000"
  "--sample-rate 24000x"
  "--sample-rate 99999999"
  "--rate 24000"
  "24000"
)
for args in "${bad_arguments[@]}"; do
  # shellcheck disable=SC2086  # each case is a word list
  run_audiotee 10 $args
  [[ $status -eq 2 ]] || fail "'$args': status $status, expected 2"
  [[ -s "$err" ]] || fail "'$args': no message on standard error"
  [[ ! -s "$out" ]] || fail "'$args': wrote audio"
done

# No server: fails at once with a message rather than waiting or spawning one.
PULSE_SERVER=unix:$scratch/run/absent run_audiotee 10 --sample-rate 24000
[[ $status -eq 1 ]] || fail "no server: status $status, expected 1"
grep -q "sound server" "$err" || fail "no server: message was '$(stderr_text)'"
[[ ! -s "$out" ]] || fail "no server: wrote audio"

# The tone goes to the default sink; the default source is another sink's
# monitor, which carries silence, so recording it by mistake shows.
start_pulseaudio --load="module-null-sink sink_name=vorn_test" --load="module-null-sink sink_name=vorn_other"
pactl set-default-sink vorn_test
pactl set-default-source vorn_other.monitor
# The tone, at 48 kHz.
play_tone vorn_test 48000

# A reader that goes away: audiotee ends with status 0 and no complaint. This
# also waits out the block the sink rendered before the player came.
pipe_status=()
{ timeout 10 "$audiotee" --sample-rate 24000 2>"$err" | head -c 100 >"$out"; pipe_status=("${PIPESTATUS[@]}"); } || true
[[ ${pipe_status[0]} -eq 0 ]] || fail "closed output: status ${pipe_status[0]}, expected 0: $(stderr_text)"
[[ $(stat -c %s "$out") -eq 100 ]] || fail "closed output: reader got $(stat -c %s "$out") bytes"
if grep -v '^audiotee: recording ' "$err" | grep -q .; then fail "closed output: said '$(stderr_text)'"; fi

# Recording at the rate asked for: the samples are counted against the time
# audiotee ran, and the tone's frequency is measured in samples, so a wrong
# rate moves it. A 440 Hz tone crosses zero 880 times a second.
for rate in 24000 16000; do
  run_audiotee 1.5 --sample-rate "$rate"
  [[ $status -eq 124 ]] || fail "rate $rate: ended by itself with status $status: $(stderr_text)"
  bytes=$(stat -c %s "$out")
  if ((bytes == 0 || bytes % 2 != 0)); then
    fail "rate $rate: $bytes bytes of output"
    continue
  fi
  grep -q 'recording "vorn_test.monitor"' "$err" || fail "rate $rate: message was '$(stderr_text)'"
  samples=$((bytes / 2))
  # 1.5 s minus the start-up, which stays well under half a second.
  if ((samples < rate * 1 || samples > rate * 3 / 2 + rate / 10)); then
    fail "rate $rate: $samples samples in 1.5 s"
  fi
  # The first 0.1 s is left out: the stream may open on a short gap.
  read -r crossings measured < <(od -An -v -t d2 -w2 "$out" | awk -v skip=$((rate / 10)) '
    NR <= skip { next }
    { n++; s = $1 + 0 }
    s > 0 && last < 0 || s < 0 && last > 0 { c++ }
    s != 0 { last = s }
    END { print c + 0, n + 0 }')
  if ((measured < rate / 2)); then
    fail "rate $rate: only $measured samples to measure"
  else
    per_second=$((crossings * rate / measured))
    ((per_second >= 836 && per_second <= 924)) ||
      fail "rate $rate: $per_second zero crossings per second, expected 880 (440 Hz)"
  fi
done

# The source going away while recording ends audiotee with a message, so the
# app sees its output end; then, with no output device left, it refuses to start.
"$audiotee" --sample-rate 24000 >/dev/null 2>"$err" &
recorder_pid=$!
for _ in $(seq 50); do grep -q '^audiotee: recording ' "$err" && break; sleep 0.1; done
pactl unload-module module-null-sink
status=0
for _ in $(seq 100); do kill -0 "$recorder_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$recorder_pid" 2>/dev/null; then
  fail "sink removed: audiotee kept running"
else
  wait "$recorder_pid" || status=$?
  [[ $status -eq 1 ]] || fail "sink removed: status $status, expected 1"
  grep -q 'stopped' "$err" || fail "sink removed: message was '$(stderr_text)'"
fi
recorder_pid=

run_audiotee 10 --sample-rate 24000
[[ $status -eq 1 ]] || fail "no output device: status $status, expected 1"
grep -q 'no default output' "$err" || fail "no output device: message was '$(stderr_text)'"
[[ ! -s "$out" ]] || fail "no output device: wrote audio"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "audiotee: all checks passed"
