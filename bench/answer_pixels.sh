#!/usr/bin/env bash
# Answer to pixels: from the first body byte of an answer that the local test
# services send to its text painted in the page, for a typed question in the
# Ask window and for an end-of-turn answer in the Listen window, each with a
# short answer and with one chunk of 24,000 UTF-16 units.
#   first byte   the services note when the body's first byte went out
#                ("firstBodyByteAtNs" of /__control/requests)
#   emitted      the core's own trace line for the event ("[shell][events]
#                emitted NAME"): first byte to emitted is the native share
#   delivered    the page's handler of native events is reached
#   painted      the first animation frame after the DOM holds the text
#                (a MutationObserver sees the text, requestAnimationFrame then
#                runs), read in the page
# All on the machine's wall clock: the page reads it as performance.timeOrigin
# + performance.now(), which WebKit coarsens to about a millisecond.
# The user is a returning one who has seen what's new (a first start showed
# it), so no what's-new page runs beside the measured ones.
# The pages are reached through the page driver, so VORN must be a build with
# it (the optimised build/perf tree is one).
# Usage: answer_pixels.sh VORN SERVICES [RUNS]   (9 of each unless given)
set -euo pipefail

vorn=$1 services=$2 runs=${3:-9}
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
export VORN_LOG=trace  # the core's line for each event emitted
bench_prime_returning_user "$vorn"

long_units=24000
# The answer text of run N: short, or exactly $long_units UTF-16 units (ASCII),
# ending in a mark the page looks for.
answer_text() {
  local n=$1 size=$2 mark="mark-$1-end"
  if [[ $size == short ]]; then
    echo "The answer number $n is short. $mark"
  else
    python3 -c 'import sys
n, units, mark = sys.argv[1], int(sys.argv[2]), sys.argv[3]
body = "".join("Line %d of answer %s: a queue keeps its items in order. " % (i, n) for i in range(units))
print(body[: units - len(mark) - 1] + " " + mark)' "$n" "$long_units" "$mark"
  fi
}

# Arms the page of window $1: every answer mark the DOM under selector $2
# comes to hold gets the time it was seen and the time of the next animation
# frame; every native event whose name is in $3 (a JS array) that carries a
# mark gets its delivery time.
arm_js() {
  cat <<JS
const now = () => performance.timeOrigin + performance.now();
if (!window.__bench) {
  const b = window.__bench = {seen: {}, painted: {}, delivered: {}};
  const names = $3;
  const original = window.__VORN__.deliver;
  window.__VORN__.deliver = function (envelope) {
    const t = now();
    if (typeof envelope === 'string' && names.some((n) => envelope.startsWith('{"event":"' + n + '"'))) {
      for (const m of envelope.matchAll(/mark-(\\d+)-end/g)) if (!(m[1] in b.delivered)) b.delivered[m[1]] = t;
    }
    return original.apply(this, arguments);
  };
  const look = () => {
    for (const root of document.querySelectorAll('$2')) {
      for (const m of root.textContent.matchAll(/mark-(\\d+)-end/g)) {
        const n = m[1];
        if (n in b.seen) continue;
        b.seen[n] = now();
        requestAnimationFrame(() => { b.painted[n] = now(); });
      }
    }
  };
  new MutationObserver(look).observe(document.body, {childList: true, subtree: true, characterData: true});
}
return true
JS
}

# The first-byte times of the replies to path $1, in order.
first_bytes() { curl -sf "$base/__control/requests" | jq -r --arg p "$1" '.[] | select(.path == $p) | .firstBodyByteAtNs'; }
# The reply of run N as a chunk list: the text in the first chunk, the rest
# of the stream a moment later.
ask_reply() {
  jq -cn --arg text "$1" '{headers: {"Content-Type": "text/event-stream"}, chunks: [
    {data: ("data: " + ({choices: [{index: 0, delta: {content: $text}, finish_reason: null}], usage: null} | tojson) + "\n\n")},
    {delayMs: 300, data: ("data: " + ({choices: [{index: 0, delta: {}, finish_reason: "stop"}], usage: null} | tojson) + "\n\n"
                         + "data: " + ({choices: [], usage: {prompt_tokens: 10, completion_tokens: 1, total_tokens: 11}} | tojson) + "\n\n"
                         + "data: [DONE]\n\n")}]}'
}
listen_reply() {
  jq -cn --arg text "$1" --arg q "$2" '{headers: {"Content-Type": "text/event-stream"}, chunks: [
    {data: ("data: " + ({type: "answer_delta", delta: $text} | tojson) + "\n\n")},
    {delayMs: 300, data: ("data: " + ({type: "completed", response: {selectionVersion: 6,
       content: ({question: $q, answer: $text, cues: [$q]} | tojson)}} | tojson) + "\n\n")}]}'
}

# Each run's size: short for the first half of the runs, long for the rest.
sizes=()
for _ in $(seq "$runs"); do sizes+=(short); done
for _ in $(seq "$runs"); do sizes+=(long); done
total=${#sizes[@]}

# ---- the Ask window: typed questions ----
replies=()
for i in $(seq 1 "$total"); do replies+=("$(ask_reply "$(answer_text "$i" "${sizes[$((i - 1))]}")")"); done
printf '%s\n' "${replies[@]}" | jq -cs '{method: "POST", path: "/api/ai/openai/stream", replies: .}' >"$e2e_dir/ask-script.json"
curl -sf -X POST "$base/__control/script" --data-binary @"$e2e_dir/ask-script.json" >/dev/null || fail "could not script the answers"

e2e_start_app "$vorn" answer-pixels
wait_page main 'return !!document.querySelector("[data-view=hub] [data-action=ask]")' 90 || fail "the HUB never showed its Ask button"
page_value main 'document.querySelector("[data-view=hub] [data-action=ask]").click(); return true' >/dev/null || fail "no Ask button"
wait_page input 'return !!document.querySelector("[data-view=input] [data-field=ask-input]")' 60 || fail "the Ask window did not open"
sleep 2
page_value input "$(arm_js input '[data-view=input] [data-message-from=assistant]' '["text-chat-chunk"]')" >/dev/null || fail "could not arm the Ask page"
for i in $(seq 1 "$total"); do
  page_value input "const el = document.querySelector('[data-view=input] [data-field=ask-input]');
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(el, 'Question $i?');
    el.dispatchEvent(new Event('input', {bubbles: true}));
    document.querySelector('[data-view=input] [data-action=ask-send]').click(); return true" >/dev/null || fail "could not ask"
  wait_page input "return '$i' in window.__bench.painted && document.querySelector('[data-view=input]').dataset.busy === 'false'" 60 ||
    fail "answer $i was not painted"
  page_value input 'document.querySelector("[data-view=input] [data-action=ask-clear]").click(); return true' >/dev/null || fail "no clear button"
  sleep 0.5
done
page_value input 'return window.__bench' >"$e2e_dir/ask-page.json"
first_bytes /api/ai/openai/stream >"$e2e_dir/ask-first-bytes"

# ---- the Listen window: end-of-turn answers ----
replies=()
for i in $(seq 1 "$total"); do
  t=$(answer_text "$i" "${sizes[$((i - 1))]}")
  replies+=("$(listen_reply "$t" "Question $i: how would you design a queue?")")
done
printf '%s\n' "${replies[@]}" | jq -cs '{method: "POST", path: "/api/ai/openai/question-detection", replies: .}' >"$e2e_dir/listen-script.json"
curl -sf -X POST "$base/__control/script" --data-binary @"$e2e_dir/listen-script.json" >/dev/null || fail "could not script the answers"
curl -sf -X POST "$base/__control/realtime" -d "$(jq -cn --argjson n "$total" '
  {turnEveryMs: 4000,
   turns: [range(1; $n + 1) | {deltas: ["Question \(.): how would you", " design a queue?"],
                               transcript: "Question \(.): how would you design a queue?"}]}')" >/dev/null ||
  fail "could not script the realtime stand-in"
page_value main 'document.querySelector("[data-view=hub] [data-action=listen]").click(); return true' >/dev/null || fail "no Listen button"
wait_page listen 'return !!document.querySelector("[data-view=listen] [data-action=listen-mode][data-mode=free]")' 60 ||
  fail "the Listen window did not open"
page_value listen 'document.querySelector("[data-action=listen-mode][data-mode=free]").click(); return true' >/dev/null
sleep 2
page_value listen "$(arm_js listen '[data-view=listen-answer] [data-field=listen-answer-text]' '["realtime:answer-chunk", "realtime:answer-end"]')" >/dev/null ||
  fail "could not arm the Listen page"
page_value listen 'document.querySelector("[data-action=listen-toggle]").click(); return true' >/dev/null
wait_page listen "return Object.keys(window.__bench.painted).length >= $total" $((total * 4 + 120)) ||
  echo "listen: only $(page_value listen 'return Object.keys(window.__bench.painted).length') of $total answers painted" >&2
page_value listen 'return window.__bench' >"$e2e_dir/listen-page.json"
first_bytes /api/ai/openai/question-detection >"$e2e_dir/listen-first-bytes"
page_value listen 'document.querySelector("[data-action=listen-toggle]").click(); return true' >/dev/null
sleep 3
e2e_stop_app

# ---- the figures ----
report() {  # WINDOW EVENT-NAMES...
  python3 - "$1" "$e2e_app_log" "$e2e_dir/$1-page.json" "$e2e_dir/$1-first-bytes" "$runs" "${@:2}" <<'PY'
import datetime, json, re, statistics, sys
window, log, page_file, bytes_file, runs = sys.argv[1:6]
names, runs = sys.argv[6:], int(runs)
page = json.load(open(page_file))
first = [int(x) / 1e6 for x in open(bytes_file).read().split() if x != "null"]
stamp = re.compile(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+)Z .*\[shell\]\[events\] emitted (\S+)")
emitted = []
for line in open(log, encoding="utf-8", errors="replace"):
    m = stamp.match(line)
    if m and m.group(2) in names:
        t = datetime.datetime.strptime(m.group(1), "%Y-%m-%dT%H:%M:%S.%f").replace(tzinfo=datetime.timezone.utc)
        emitted.append(t.timestamp() * 1000)
rows = {"short": [], "long": []}
for i, fb in enumerate(first, start=1):
    n = str(i)
    if n not in page["painted"]:
        continue
    em = next((e for e in emitted if e >= fb - 0.001), None)
    size = "short" if i <= runs else "long"
    rows[size].append((page["painted"][n] - fb, (em - fb) if em is not None else float("nan"),
                       page["delivered"].get(n, float("nan")) - fb, page["seen"][n] - fb))
label = {"ask": "Ask (typed question)", "listen": "Listen (end-of-turn answer)"}[window]
for size, text in (("short", "a short answer"), ("long", "one chunk of 24,000 UTF-16 units")):
    r = rows[size]
    if not r:
        print(f"answer to pixels, {label}, {text}: no run painted")
        continue
    med = lambda k: statistics.median(x[k] for x in r)
    total = med(0)
    verdict = "meets" if total <= 16 else "misses"
    print(f"answer to pixels, {label}, {text}: min {min(x[0] for x in r):.1f} ms, median {total:.1f} ms over {len(r)} runs "
          f"(native share, first byte to event emitted: {med(1):.1f} ms; to the page's handler {med(2):.1f} ms, "
          f"to the DOM holding the text {med(3):.1f} ms) "
          f"- {verdict} the 16 ms goal; runs: " + " ".join(f"{x[0]:.1f}" for x in r))
PY
}
echo "answer to pixels: build $vorn (optimised, with the page driver)"
report ask text-chat-chunk
report listen realtime:answer-chunk realtime:answer-end
