#!/usr/bin/env bash
# Memory, side by side: the app signed in against the local test services
# with the HUB, the Listen window and the Ask window open, against the same
# built front-end (web/dist) served locally in three Chromium --app windows
# (the HUB's route, "#/listen" and "#/input"). Each is measured as the summed
# PSS (/proc/PID/smaps_rollup) of its whole process tree once the pages have
# settled: the median of a few samples taken after a quiet spell. The windows
# are opened the way a user does without the page driver (the release build
# has none): the Listen and Ask shortcuts, pressed by xdotool. The user is a
# returning one who has seen what's new (a first start showed it), so the app
# has the three windows alone; each Chromium window is given the size the
# app's window it stands for has once settled (the HUB 420 x 58, Listen
# 1080 x 520, Ask 760 x 400 and more as its content asks). Prints each
# process's PSS, the trees' sums and their ratio.
# Usage: memory.sh [--smaps] VORN SERVICES
#   --smaps  each process's memory split by kind of mapping (the executable,
#            libwebkit*, libjavascriptcore*, GL, other libraries, [heap],
#            anon, named anon, /dev/dri, memfd, files), PSS and private
set -euo pipefail

smaps=
while [[ ${1:-} == --* ]]; do
  case $1 in
    --smaps) smaps=1 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
vorn=$1 services=$2
settle=${MEMORY_SETTLE_SECONDS:-15}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../tests/lib/e2e_app.sh
source "$here/../tests/lib/e2e_app.sh"
# shellcheck source=lib.sh
source "$here/lib.sh"
e2e_begin "${BENCH_ARTIFACTS:-$(mktemp -d)}"
e2e_start_display
e2e_start_pulseaudio
e2e_start_services "$services"
e2e_seed_tutorial_done
export VORN_DEV_AUTH_TOKEN=memory-bench-token
curl -sf -X POST "$base/__control/valid-token" -d "{\"token\":\"$VORN_DEV_AUTH_TOKEN\"}" >/dev/null
export VORN_LOG=debug  # the pages' own lines, the HUB's among them, are forwarded at this level
bench_prime_returning_user "$vorn"

# PSS in KiB of PID and every process below it, one "KIB LABEL PID PRIVATE-KIB"
# line each (private memory, which other processes do not sway, as context).
tree_pss() {
  local pid
  for pid in $(tree_of "$1"); do
    [[ -r /proc/$pid/smaps_rollup ]] || continue
    echo "$(pss_of "$pid") $(proc_label "$pid") $pid $(private_kib "$pid")"
  done
}
total_kib() { awk '{s += $1} END {print s + 0}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }

# After the quiet spell, five samples two seconds apart; prints the median
# total in KiB and leaves the breakdown of the last sample in $2.
settled_pss() {
  local root=$1 breakdown=$2 samples=()
  sleep "$settle"
  for _ in 1 2 3 4 5; do
    tree_pss "$root" >"$breakdown"
    samples+=("$(total_kib <"$breakdown")")
    sleep 2
  done
  printf '%s\n' "${samples[@]}" | median
}
# "COMM xN: MIB" per kind of process, largest first.
describe() {
  awk '{k[$2] += $1; n[$2]++} END {for (c in k) printf "%d %s x%d: %.1f MiB\n", k[c], c, n[c], k[c] / 1024}' "$1" |
    sort -rn | cut -d' ' -f2- | paste -sd ';' | sed 's/;/; /g'
}
# "  LABEL (PID): PSS, private" per process, largest PSS first, and the private sum.
each_process() {
  sort -rn "$1" | awk '{ printf "  %s (%s): PSS %.1f MiB, private %.1f MiB\n", $2, $3, $1 / 1024, $4 / 1024; p += $4 }
    END { printf "  the tree'"'"'s private memory: %.1f MiB (last sample)\n", p / 1024 }'
}

window_size() { xwininfo -id "$1" | awk '/Width:/ {w=$NF} /Height:/ {h=$NF} END {print w "x" h}'; }
visible_app_windows() { xdotool search --onlyvisible --class vorn 2>/dev/null | wc -l; }
app_shows() { (($(visible_app_windows) >= $1)); }
app_ids() { xdotool search --onlyvisible --class vorn 2>/dev/null | sort || true; }
# "WIDTH HEIGHT" of the window in id list $2 that is not in list $1.
new_window_size() {
  local id
  id=$(comm -13 <(echo "$1") <(echo "$2") | head -n1)
  [[ -n "$id" ]] || { echo "0 0"; return 0; }
  window_size "$id" | tr x ' '
}

# The app: the HUB first, then the Listen and Ask windows by their shortcuts.
e2e_app_log=$e2e_dir/memory-app.log
"$vorn" >"$e2e_app_log" 2>&1 &
e2e_app_pid=$!
wait_for 120 grep -q 'Window shown after HUB paint' "$e2e_app_log" || fail "the HUB was never shown"
# The shortcuts are registered once the HUB is up; a moment for the grabs.
sleep 2
shown_before=$(visible_app_windows)
ids_hub=$(app_ids)
xdotool key --clearmodifiers ctrl+shift+l
wait_for 60 grep -q 'Shortcut triggered: listen' "$e2e_app_log" || fail "the Listen shortcut did not reach the app"
wait_for 60 app_shows $((shown_before + 1)) || fail "the Listen window was not shown"
ids_listen=$(app_ids)
xdotool key --clearmodifiers ctrl+shift+i
wait_for 60 grep -q 'Shortcut triggered: answer' "$e2e_app_log" || fail "the Ask shortcut did not reach the app"
wait_for 60 app_shows $((shown_before + 2)) || fail "the Ask window was not shown"
ids_ask=$(app_ids)
app_kib=$(settled_pss "$e2e_app_pid" "$e2e_dir/app.pss")
app_detail=$(describe "$e2e_dir/app.pss")
app_windows=$(visible_app_windows)
# The sizes the app's windows have once settled, for Chromium's to match.
read -r hub_w hub_h < <(new_window_size "" "$ids_hub")
read -r listen_w listen_h < <(new_window_size "$ids_hub" "$ids_listen")
read -r ask_w ask_h < <(new_window_size "$ids_listen" "$ids_ask")
((hub_w && listen_w && ask_w)) || fail "could not tell the app's windows apart: $ids_ask"
app_sizes=$(for id in $(xdotool search --onlyvisible --class vorn 2>/dev/null); do window_size "$id"; done | paste -sd ' ')
! bench_whats_new_up || fail "what's new showed to a user who had seen it"
# shellcheck disable=SC2046  # pids are words
[[ -z "$smaps" ]] || smaps_report $(tree_of "$e2e_app_pid") >"$e2e_dir/app.smaps"
kill -TERM "$e2e_app_pid" 2>/dev/null || true
wait "$e2e_app_pid" 2>/dev/null || true
e2e_app_pid='' e2e_app_log=''

# MEMORY_APP_ONLY=1: the app alone, to compare builds of it quickly.
chromium=$(command -v chromium || true)
[[ -n "${MEMORY_APP_ONLY:-}" ]] && chromium=
if [[ -z "$chromium" ]]; then
  echo "app: $(mib "$app_kib") MiB ($app_windows windows: $app_detail)"
  each_process "$e2e_dir/app.pss"
  [[ -z "$smaps" ]] || cat "$e2e_dir/app.smaps"
  [[ -n "${MEMORY_APP_ONLY:-}" ]] || echo "chromium: not installed (scripts/bootstrap installs it), no comparison"
  exit 0
fi

# web/dist served as it is.
port_file=$e2e_dir/serve.port
python3 - "$here/../web/dist" "$port_file" >"$e2e_dir/serve.log" 2>&1 <<'PY' &
import functools, http.server, sys
dist, port_file = sys.argv[1:]
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=dist))
open(port_file, "w").write(str(server.server_address[1]))
server.serve_forever()
PY
serve_pid=$!
trap 'kill "$serve_pid" 2>/dev/null || true; e2e_stop_all' EXIT
wait_for 30 test -s "$port_file" || fail "the page server did not start"
page_url="http://127.0.0.1:$(cat "$port_file")/index.html"
sandbox=()
(($(id -u) == 0)) && sandbox=(--no-sandbox)
chromium_args=("${sandbox[@]}" --user-data-dir="$e2e_dir/chromium-profile" --no-first-run --no-default-browser-check
  --disable-features=Translate --password-store=basic)
chromium_windows() { xdotool search --onlyvisible --class chromium 2>/dev/null | wc -l; }
chromium_shows() { (($(chromium_windows) >= $1)); }
# The window that appeared since the id list $1, sized WIDTH x HEIGHT: one
# browser holds all three windows (the later starts hand theirs to it and
# end), and a handed-over window keeps the first one's size, so it is set.
size_new_window() {
  local known=$1 width=$2 height=$3 id
  for id in $(xdotool search --onlyvisible --class chromium 2>/dev/null); do
    grep -qx "$id" <<<"$known" && continue
    xdotool windowsize --sync "$id" "$width" "$height" 2>/dev/null || xdotool windowsize "$id" "$width" "$height"
    sleep 1
    echo "$id $(window_size "$id")"
    return 0
  done
  return 1
}
chromium_ids() { xdotool search --onlyvisible --class chromium 2>/dev/null || true; }
"$chromium" "${chromium_args[@]}" --app="$page_url#/" --window-size="$hub_w,$hub_h" >"$e2e_dir/chromium.log" 2>&1 &
chromium_pid=$!
wait_for 60 chromium_shows 1 || fail "chromium showed no window"
size_new_window "" "$hub_w" "$hub_h" >/dev/null || fail "no HUB window of chromium"
known=$(chromium_ids)
"$chromium" "${chromium_args[@]}" --app="$page_url#/listen" --window-size="$listen_w,$listen_h" >>"$e2e_dir/chromium.log" 2>&1 || true
wait_for 60 chromium_shows 2 || fail "chromium did not show the Listen window"
size_new_window "$known" "$listen_w" "$listen_h" >/dev/null || fail "no Listen window of chromium"
known=$(chromium_ids)
"$chromium" "${chromium_args[@]}" --app="$page_url#/input" --window-size="$ask_w,$ask_h" >>"$e2e_dir/chromium.log" 2>&1 || true
wait_for 60 chromium_shows 3 || fail "chromium did not show three windows"
size_new_window "$known" "$ask_w" "$ask_h" >/dev/null || fail "no Ask window of chromium"
chromium_sizes=$(for id in $(chromium_ids); do window_size "$id"; done | paste -sd ' ')
chromium_kib=$(settled_pss "$chromium_pid" "$e2e_dir/chromium.pss")
chromium_detail=$(describe "$e2e_dir/chromium.pss")
browser_windows=$(chromium_windows)
# shellcheck disable=SC2046  # pids are words
[[ -z "$smaps" ]] || smaps_report $(tree_of "$chromium_pid") >"$e2e_dir/chromium.smaps"
kill -TERM "$chromium_pid" 2>/dev/null || true
wait "$chromium_pid" 2>/dev/null || true

echo "app: $(mib "$app_kib") MiB PSS ($app_windows windows of $app_sizes: $app_detail)"
each_process "$e2e_dir/app.pss"
echo "chromium --app: $(mib "$chromium_kib") MiB PSS ($browser_windows windows of $chromium_sizes: $chromium_detail)"
each_process "$e2e_dir/chromium.pss"
echo "app / chromium: $(awk -v a="$app_kib" -v c="$chromium_kib" 'BEGIN {printf "%.2f", a / c}') (goal: at most 0.5)"
if [[ -n "$smaps" ]]; then
  echo "app, by mapping:"
  cat "$e2e_dir/app.smaps"
  echo "chromium --app, by mapping:"
  cat "$e2e_dir/chromium.smaps"
fi
