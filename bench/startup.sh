#!/usr/bin/env bash
# Start-up, from exec to the HUB painted and shown: the app's own log line
# "Window shown after HUB paint" (its time stamp), for a signed-in returning
# user on a private 1920 x 1080 display with a microphone, against the local
# test services. Median of 10 cold starts (fresh data, cache and WebKit
# folders each time) and 10 warm ones (the same folders, after one start that
# is not counted). Beside it, as context, Chromium --app of the same built
# front-end (web/dist), from exec to its first frame, cold and warm alike.
# Usage: startup.sh VORN SERVICES [RUNS]
set -euo pipefail

vorn=$1 services=$2 runs=${3:-10}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../tests/lib/e2e_app.sh
source "$here/../tests/lib/e2e_app.sh"
e2e_begin "${BENCH_ARTIFACTS:-$(mktemp -d)}"  # the last start's log is kept there
e2e_start_display
e2e_start_pulseaudio
e2e_start_services "$services"
export VORN_DEV_AUTH_TOKEN=startup-bench-token
curl -sf -X POST "$base/__control/valid-token" -d "{\"token\":\"$VORN_DEV_AUTH_TOKEN\"}" >/dev/null
export VORN_LOG=debug  # the pages' own lines, the HUB's among them, are forwarded at this level

now_ns() { date +%s%N; }
# The time stamp of the first line holding $2 in log $1, in ns since the
# epoch: the core's own stamp at the start of its lines, or the page's inside
# a console line that WebKit passes on ("... CONSOLE LOG [2026-...Z] INFO: ...").
stamp_ns() { python3 - "$1" "$2" <<'PY'
import datetime, re, sys
stamp = re.compile(r"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d+)?)Z")
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    if sys.argv[2] in line:
        found = stamp.search(line)
        if not found:
            continue
        text = found.group(1)
        t = datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%f" if "." in text else "%Y-%m-%dT%H:%M:%S")
        print(int(t.replace(tzinfo=datetime.timezone.utc).timestamp() * 1_000_000) * 1000)
        break
PY
}

# A user of its own for each cold start: the web processes of the last one may
# still be writing their caches for a moment after it ended.
users=0
fresh_folders() {
  users=$((users + 1))
  local user=$e2e_dir/user-$users
  mkdir -p "$user/data" "$user/cache" "$user/state" "$user/config"
  export XDG_DATA_HOME=$user/data XDG_CACHE_HOME=$user/cache XDG_STATE_HOME=$user/state XDG_CONFIG_HOME=$user/config
  e2e_seed_tutorial_done
}

# One start of the app: prints exec to "Window shown after HUB paint" and,
# beside it, exec to the onboarding's update step (where the HUB starts to
# wait for the update window), in ms.
app_start() {
  local log=$e2e_dir/start.log start pid shown update
  start=$(now_ns)
  "$vorn" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 1200); do
    grep -q 'Window shown after HUB paint' "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  shown=$(stamp_ns "$log" 'Window shown after HUB paint')
  update=$(stamp_ns "$log" 'LoadingScreen step: update')
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [[ -n "$shown" ]] || { echo "the HUB was never shown; the app said:" >&2; tail -n 20 "$log" >&2; return 1; }
  echo "$(((shown - start) / 1000000)) $((${update:-$start} / 1000000 - start / 1000000))"
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

cold=() warm=() cold_update=() warm_update=()
for _ in $(seq "$runs"); do
  fresh_folders
  read -r shown update < <(app_start)
  cold+=("$shown") cold_update+=("$update")
done
fresh_folders
app_start >/dev/null
for _ in $(seq "$runs"); do
  read -r shown update < <(app_start)
  warm+=("$shown") warm_update+=("$update")
done
echo "app: exec to HUB shown, cold median $(printf '%s\n' "${cold[@]}" | median) ms (${cold[*]})"
echo "app: exec to HUB shown, warm median $(printf '%s\n' "${warm[@]}" | median) ms (${warm[*]})"
echo "app: exec to the update step (the HUB then waits for the update window), cold median" \
  "$(printf '%s\n' "${cold_update[@]}" | median) ms, warm median $(printf '%s\n' "${warm_update[@]}" | median) ms"

chromium=$(command -v chromium || true)
if [[ -z "$chromium" ]]; then
  echo "chromium: not installed (scripts/bootstrap installs it), no comparison"
  exit 0
fi
# web/dist served as it is, with one script added to index.html that reports
# the page's first frame to the server, which notes when it came.
dist=$here/../web/dist
port_file=$e2e_dir/serve.port beacons=$e2e_dir/beacons
python3 - "$dist" "$port_file" "$beacons" >"$e2e_dir/serve.log" 2>&1 <<'PY' &
import http.server, os, sys, time
dist, port_file, beacons = sys.argv[1:]
probe = b"<script>requestAnimationFrame(()=>requestAnimationFrame(()=>fetch('/__painted')))</script>"
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=dist, **k)
    def log_message(self, *a):
        pass
    def do_GET(self):
        if self.path.startswith("/__painted"):
            with open(beacons, "a") as f:
                f.write("%d\n" % time.time_ns())
            self.send_response(204)
            self.end_headers()
            return
        if self.path in ("/", "/index.html") or self.path.startswith("/index.html?") or self.path.startswith("/?"):
            page = open(os.path.join(dist, "index.html"), "rb").read().replace(b"<head>", b"<head>" + probe, 1)
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)
            return
        super().do_GET()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
open(port_file, "w").write(str(server.server_address[1]))
server.serve_forever()
PY
serve_pid=$!
trap 'kill "$serve_pid" 2>/dev/null || true; e2e_stop_all' EXIT
wait_for 30 test -s "$port_file" || { echo "the page server did not start" >&2; exit 1; }
url="http://127.0.0.1:$(cat "$port_file")/index.html#/"
: >"$beacons"
# Chromium refuses to run as root inside its sandbox.
sandbox=()
(($(id -u) == 0)) && sandbox=(--no-sandbox)

chromium_start() {
  local profile=$1 start pid before painted=
  before=$(wc -l <"$beacons")
  start=$(now_ns)
  "$chromium" "${sandbox[@]}" --app="$url" --user-data-dir="$profile" --no-first-run --no-default-browser-check \
    --disable-features=Translate --password-store=basic --window-size=420,58 >"$e2e_dir/chromium.log" 2>&1 &
  pid=$!
  for _ in $(seq 600); do
    if (($(wc -l <"$beacons") > before)); then painted=$(tail -n 1 "$beacons"); break; fi
    sleep 0.05
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [[ -n "$painted" ]] || { echo "chromium never painted the page" >&2; return 1; }
  echo $(((painted - start) / 1000000))
}

cold=() warm=()
for i in $(seq "$runs"); do cold+=("$(chromium_start "$e2e_dir/chromium-cold-$i")"); done
chromium_start "$e2e_dir/chromium-warm" >/dev/null
for _ in $(seq "$runs"); do warm+=("$(chromium_start "$e2e_dir/chromium-warm")"); done
echo "chromium --app: exec to first frame, cold median $(printf '%s\n' "${cold[@]}" | median) ms (${cold[*]})"
echo "chromium --app: exec to first frame, warm median $(printf '%s\n' "${warm[@]}" | median) ms (${warm[*]})"
