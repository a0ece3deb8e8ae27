#!/usr/bin/env bash
# A long listening session's cost: the app on a private 1920 x 1080 display,
# signed in against the local test services, a 440 Hz tone playing into a
# private PulseAudio daemon, heard through the microphone (the null sink's
# monitor) or as system audio (the audiotee helper records the same server),
# the realtime stand-in speaking a question every 20 s and the question
# detection answering each one.
# The user is a returning one who has seen what's new (a first start showed
# it), so the app has the HUB and the Listen window alone.
# Prints the CPU seconds the app's processes spent per minute of audio; the
# growth of private memory (Private_Clean + Private_Dirty, which other
# processes do not sway as they do PSS) from the start of listening to
# minute 1 and to the end, for the app's process and each web process; the
# PSS of the tree; and the tasks, threads, file descriptors and child
# processes before the session started and after its stop.
# The Listen window is driven through the page driver, so VORN must be a
# build with the driver (the optimised build/perf tree is one).
# Usage: long_session.sh [--threads] [--smaps] VORN SERVICES [MINUTES [SOURCE]]
#   MINUTES of audio, 10 unless given; SOURCE "mic" (unless given) or "system".
#   --threads  CPU seconds per audio minute of each thread of the app's
#              process and of each web process (by thread name, largest first)
#   --smaps    at the end, each process's memory split by kind of mapping
#              (the executable, libwebkit*, libjavascriptcore*, GL, other
#              libraries, [heap], anon, /dev/dri, memfd, files)
set -euo pipefail

threads="" smaps=""
while [[ ${1:-} == --* ]]; do
  case $1 in
    --threads) threads=1 ;;
    --smaps) smaps=1 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
vorn=$1 services=$2 minutes=${3:-10} source=${4:-mic}
[[ $source == mic || $source == system ]] || { echo "SOURCE is mic or system, not $source" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../tests/lib/e2e_app.sh
source "$here/../tests/lib/e2e_app.sh"
# shellcheck source=lib.sh
source "$here/lib.sh"
e2e_begin "${BENCH_ARTIFACTS:-$(mktemp -d)}"
e2e_start_display
e2e_start_services "$services"
export VORN_REALTIME_URL_DEV=ws://${base#http://}
e2e_seed_tutorial_done
e2e_start_pulseaudio
export VORN_DEV_AUTH_TOKEN=test-token
export VORN_LOG=info  # what a user runs with
bench_prime_returning_user "$vorn"

tone_pid=
play_tone() {
  LC_ALL=C awk 'BEGIN {
    pi = atan2(0, -1); rate = 48000
    for (;;) for (i = 0; i < rate; i++) {
      v = int(16000 * sin(2 * pi * 440 * i / rate)); if (v < 0) v += 65536
      printf "%c%c", v % 256, int(v / 256)
    }
  }' | pacat --playback --device=vorn_e2e --format=s16le --rate=48000 --channels=1 --latency-msec=20 \
    2>"$e2e_dir/tone.log" &
  tone_pid=$!
}
stop_tone() {
  [[ -n "$tone_pid" ]] || return 0
  kill "$tone_pid" 2>/dev/null || true
  wait "$tone_pid" 2>/dev/null || true
  tone_pid=
}
trap 'stop_tone; e2e_stop_all' EXIT

click() { page_value listen "document.querySelector('$1').click(); return true" >/dev/null || fail "could not press $1"; }

# The app and every process below it.
tree_pids() { tree_of "$e2e_app_pid"; }
# utime + stime of the tree's processes, in clock ticks: "pid ticks" per line.
cpu_ticks() {
  local pid
  for pid in $(tree_pids); do
    # Fields 14 and 15 after the command name (which may hold blanks).
    awk -v comm="$(cat /proc/"$pid"/comm 2>/dev/null | tr ' ' _)" '{ sub(/^.*\) /, ""); print $12 + $13, comm }' \
      /proc/"$pid"/stat 2>/dev/null | sed "s/^/$pid /" || true
  done
}
pss_kib() { awk '/^Pss:/ { print $2 }' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }
tree_pss_mib() {
  local total=0 pid
  for pid in $(tree_pids); do total=$((total + $(pss_kib "$pid"))); done
  awk -v k="$total" 'BEGIN { printf "%.1f", k / 1024 }'
}
# "pid name PSS-KiB" for each process of the tree.
pss_list() {
  local pid
  for pid in $(tree_pids); do echo "$pid $(tr ' ' _ </proc/"$pid"/comm 2>/dev/null) $(pss_kib "$pid")"; done
}
# "pid label private-KiB" for each process of the tree.
private_list() {
  local pid
  for pid in $(tree_pids); do echo "$pid $(proc_label "$pid") $(private_kib "$pid")"; done
}
app_pss_mib() { awk -v k="$(pss_kib "$e2e_app_pid")" 'BEGIN { printf "%.1f", k / 1024 }'; }
counts() {
  local pids children tasks=0 pid
  pids=$(tree_pids)
  children=$(($(wc -l <<<"$pids") - 1))
  for pid in $pids; do tasks=$((tasks + $(ls /proc/"$pid"/task 2>/dev/null | wc -l))); done
  echo "app threads $(ls /proc/"$e2e_app_pid"/task | wc -l), app fds $(ls /proc/"$e2e_app_pid"/fd | wc -l)," \
    "child processes $children ($(for pid in $(tail -n +2 <<<"$pids"); do cat /proc/"$pid"/comm 2>/dev/null; done | sort | uniq -c | awk '{printf "%s%s x%s", (NR > 1 ? ", " : ""), $2, $1}'))," \
    "tasks of the whole tree $tasks"
}
# The tree's CPU seconds between two cpu_ticks snapshots (a process that
# started meanwhile counts from zero, one that ended meanwhile is lost).
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" 'NR == FNR { before[$1] = $2; next } { total += $2 - before[$1] } END { printf "%.2f", total / hz }' "$1" "$2"
}
app_cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" -v pid="$e2e_app_pid" 'NR == FNR { if ($1 == pid) b = $2; next } $1 == pid { printf "%.2f", ($2 - b) / hz }' "$1" "$2"
}

# A question every 20 s for the whole session, each answered by the
# question detection's built-in reply ("Answer: " and the question).
turns=$((minutes * 3 + 2))
curl -sf -X POST "$base/__control/realtime" -d "$(jq -cn --argjson n "$turns" '
  {turnEveryMs: 20000,
   turns: [range(1; $n + 1) | {deltas: ["Question \(.): how would you", " design a queue?"],
                               transcript: "Question \(.): how would you design a queue?"}]}')" >/dev/null ||
  fail "could not script the realtime stand-in"
play_tone
e2e_start_app "$vorn" long-session
wait_page main 'return !!document.querySelector("[data-view=hub] [data-action=listen]")' 90 || fail "the HUB never showed its Listen button"
page_value main 'document.querySelector("[data-view=hub] [data-action=listen]").click(); return true' >/dev/null ||
  fail "could not press the Listen button"
wait_page listen 'return !!document.querySelector("[data-view=listen] [data-action=listen-mode][data-mode=free]")' 60 ||
  fail "the Listen window did not open"
# The free mode listens to the microphone, the meeting mode to the system audio.
mode=free
[[ $source == system ]] && mode=meeting
click "[data-action=listen-mode][data-mode=$mode]"
sleep 5  # the windows settle
before_counts=$(counts)
thread_names() { cat /proc/"$e2e_app_pid"/task/*/comm 2>/dev/null | tr ' ' _ | LC_ALL=C sort | uniq -c | awk '{print $2, $1}'; }
thread_names >"$e2e_dir/threads.before"

click '[data-action=listen-toggle]'
wait_page listen 'return document.querySelector("[data-view=listen]").dataset.listening === "true"' 60 ||
  fail "the session did not start: $(page listen 'return document.body.innerText')"
started=$SECONDS
cpu_ticks >"$e2e_dir/cpu.0"
private_list >"$e2e_dir/private.0"
# shellcheck disable=SC2046  # pids are words
[[ -z "$threads" ]] || task_ticks $(tree_pids) >"$e2e_dir/tasks.0"
sleep 60
cpu_ticks >"$e2e_dir/cpu.1"
private_list >"$e2e_dir/private.1"
pss_1=$(tree_pss_mib) app_pss_1=$(app_pss_mib)
pss_list >"$e2e_dir/pss.1"
during_counts=$(counts)
while ((SECONDS - started < minutes * 60)); do sleep 5; done
cpu_ticks >"$e2e_dir/cpu.end"
# shellcheck disable=SC2046  # pids are words
[[ -z "$threads" ]] || task_ticks $(tree_pids) >"$e2e_dir/tasks.end"
audio_seconds=$((SECONDS - started))
private_list >"$e2e_dir/private.end"
# shellcheck disable=SC2046  # pids are words
[[ -z "$smaps" ]] || smaps_report $(tree_pids) >"$e2e_dir/smaps.end"
pss_end=$(tree_pss_mib) app_pss_end=$(app_pss_mib)
pss_list >"$e2e_dir/pss.end"
answers=$(curl -sf "$base/__control/requests" | jq '[.[] | select(.path == "/api/ai/openai/question-detection")] | length')
last_counts=$(counts)
shown=$(page_value listen 'return document.querySelector("[data-view=listen-transcript]").innerText.split("Question ").length - 1' || echo "?")

click '[data-action=listen-toggle]'
wait_page listen 'return document.querySelector("[data-view=listen]").dataset.listening === "false"' 30 || fail "the session did not stop"
sleep 10  # the stop's own work (the note, the usage report) ends
after_counts=$(counts)
thread_names >"$e2e_dir/threads.after"
stop_tone

audio_minutes=$(awk -v s="$audio_seconds" 'BEGIN { printf "%.2f", s / 60 }')
tree_cpu=$(cpu_seconds "$e2e_dir/cpu.0" "$e2e_dir/cpu.end")
app_cpu=$(app_cpu_seconds "$e2e_dir/cpu.0" "$e2e_dir/cpu.end")
echo "long session ($source): $audio_minutes min of audio (asked for $minutes), $answers questions sent to the detection, $shown transcript lines shown; build: $vorn"
echo "long session ($source): CPU per minute of audio, the app's process $(awk -v c="$app_cpu" -v m="$audio_minutes" 'BEGIN { printf "%.2f", c / m }') s," \
  "its whole tree (web processes, helpers) $(awk -v c="$tree_cpu" -v m="$audio_minutes" 'BEGIN { printf "%.2f", c / m }') s (goal: at most 1 s)"
echo "long session ($source): CPU in the first minute, the tree $(cpu_seconds "$e2e_dir/cpu.0" "$e2e_dir/cpu.1") s; per process over the session:"
awk -v hz="$(getconf CLK_TCK)" -v m="$audio_minutes" 'NR == FNR { b[$1] = $2; next }
  { printf "  %s (%s): %.2f s, %.2f s per minute\n", $3, $1, ($2 - b[$1]) / hz, ($2 - b[$1]) / hz / m }' "$e2e_dir/cpu.0" "$e2e_dir/cpu.end"
echo "long session ($source): private memory growth from the start of listening, at minute 1 and at the end (goal: at most 5 MiB):"
awk 'FILENAME == ARGV[1] { s[$1] = $3; next } FILENAME == ARGV[2] { one[$1] = $3; next }
  ($1 in s) { printf "  %s (%s): %.1f MiB at the start, %+.1f MiB at minute 1, %+.1f MiB at the end\n", $2, $1, s[$1] / 1024,
              (one[$1] - s[$1]) / 1024, ($3 - s[$1]) / 1024; a += s[$1]; b += one[$1]; c += $3 }
  !($1 in s) { printf "  %s (%s): started during the session, %.1f MiB at the end\n", $2, $1, $3 / 1024 }
  END { printf "  the tree: %.1f MiB at the start, %+.1f MiB at minute 1, %+.1f MiB at the end\n", a / 1024, (b - a) / 1024, (c - a) / 1024 }' \
  "$e2e_dir/private.0" "$e2e_dir/private.1" "$e2e_dir/private.end"
echo "long session ($source): PSS of the tree at minute 1 $pss_1 MiB, at the end $pss_end MiB (the app's process $app_pss_1 -> $app_pss_end MiB)"
awk 'NR == FNR { b[$1] = $3; next } { printf "  %s (%s): %.1f -> %.1f MiB\n", $2, $1, b[$1] / 1024, $3 / 1024 }' \
  "$e2e_dir/pss.1" "$e2e_dir/pss.end"
if [[ -n "$threads" ]]; then
  echo "long session ($source): CPU by thread, per minute of audio:"
  thread_cpu_report "$e2e_dir/tasks.0" "$e2e_dir/tasks.end" "$audio_minutes"
fi
if [[ -n "$smaps" ]]; then
  echo "long session ($source): memory by mapping at the end:"
  cat "$e2e_dir/smaps.end"
fi
echo "long session ($source): before the start: $before_counts"
echo "long session ($source): at minute 1:     $during_counts"
echo "long session ($source): before the stop: $last_counts"
echo "long session ($source): after the stop:  $after_counts"
# Unnamed threads carry the process's name; the software GL driver's workers
# (Mesa's, started once when the process first draws with GL) are among them.
echo "long session ($source): the app's threads by name, before the start -> after the stop (where they differ):"
LC_ALL=C join -a1 -a2 -e0 -o 0,1.2,2.2 "$e2e_dir/threads.before" "$e2e_dir/threads.after" | awk '$2 != $3 { printf "  %s %s -> %s\n", $1, $2, $3 }'
e2e_stop_app
