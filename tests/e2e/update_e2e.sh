#!/usr/bin/env bash
# Updating a copy of Vorn end to end: the real app, started from a copy
# unpacked from `make package` into a folder of its own, on a display of its
# own against the local test services' feed. An update in the feed shows the
# 560 x 680 "Update Available" window and holds the HUB back; "Download
# update" installs the signed package, and the new copy starts in place of
# the old process, finds no update (204) and shows the HUB.
# Usage: update_e2e.sh VORN SERVICES PACKAGE_SCRIPT BUILD_DIR ARTIFACTS
set -euo pipefail

services=$2
package_script=$3
build_dir=$4
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$5/update"
e2e_start_display
e2e_start_keyring
e2e_start_services "$services"
e2e_start_pulseaudio
e2e_seed_tutorial_done
export VORN_DEV_AUTH_TOKEN=update-test-token

package=$(BUILD_DIR=$build_dir PACKAGE_DIR=$e2e_dir/package "$package_script") || fail "make package failed"
mkdir -p "$e2e_dir/apps/vorn" "$e2e_dir/new"
tar -xzf "$package" -C "$e2e_dir/apps/vorn"
copy=$(realpath "$e2e_dir/apps/vorn")
tar -xzf "$package" -C "$e2e_dir/new"
echo "1.4.0" >"$e2e_dir/new/resources/release-marker"
tar -C "$e2e_dir/new" -czf "$e2e_dir/release.tar.gz" bin resources
rm -rf "$e2e_dir/new" "$e2e_dir/package"

export VORN_UPDATER_PUBKEY_DEV=$(curl -sf "$base/__control/update/key" | jq -r .publicKey)
# Parts with pauses: the download lasts a few seconds, long enough to turn the
# feed back to 204 for the copy that starts after it.
curl -sf -X POST "$base/__control/update" -H 'Content-Type: application/json' \
  -d "{\"version\":\"1.4.0\",\"notes\":\"Faster answers\",\"packageFile\":\"$e2e_dir/release.tar.gz\",\"parts\":4194304,\"pauseMs\":200}" \
  >/dev/null || fail "could not script the feed"

sizes_of() {
  local id
  for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    xwininfo -id "$id" | awk '/Width:/ {w=$NF} /Height:/ {h=$NF} END {print w "x" h}'
  done
}
shows() { local all; all=$(sizes_of "$1"); [[ $'\n'"$all"$'\n' == *$'\n'"$2"$'\n'* ]]; }
hub_up() { shows '^Vorn$' 420x58; }
package_requests() { curl -sf "$base/__control/requests" | jq '[.[] | select(.path == "/updates/package")] | length'; }
downloading() { [[ "$(package_requests)" -ge 1 ]]; }

e2e_start_app "$copy/bin/vorn" app
wait_for 90 shows '^Update Available$' 560x680 ||
  fail "no 560 x 680 Update Available window: $(sizes_of '^Update Available$' | tr '\n' ' ')"
wait_page update 'return document.querySelector("[data-action=download-update]")?.textContent === "Download update"' 30 ||
  fail "the update window has no Download update button"
[[ "$(page_value update 'return document.querySelector("h1").textContent')" == '"Vorn v1.4.0 available"' ]] ||
  fail "the update window does not name the version"
# Past the onboarding's 8 s guard: the HUB is still held back.
sleep 10
hub_up && fail "the HUB showed while an update was offered"
e2e_screenshot update-available

pid=$e2e_app_pid
page_value update 'setTimeout(() => document.querySelector("[data-action=download-update]").click(), 50); return true' \
  >/dev/null || fail "could not press Download update"
wait_for 60 downloading || fail "no package download after Download update"
curl -sf -X POST "$base/__control/update/clear" >/dev/null || fail "could not clear the feed"
wait_page update 'return /Downloading|Installing/.test(document.body.textContent)' 30 && e2e_screenshot update-downloading

# The new copy runs in the same process, from the replaced folder.
wait_for 120 test -f "$copy/resources/release-marker" || fail "the copy was not replaced"
wait_for 120 grep -q 'restarting on ' "$e2e_app_log" || fail "no restart"
wait_for 120 hub_up || fail "no HUB after the restart: $(sizes_of '^Vorn$' | tr '\n' ' ')"
kill -0 "$pid" 2>/dev/null || fail "the app ended instead of restarting"
[[ "$(readlink "/proc/$pid/exe")" == "$copy/bin/vorn" ]] || fail "the process runs $(readlink "/proc/$pid/exe")"
[[ "$(package_requests)" == 1 ]] || fail "the package was fetched $(package_requests) times"
[[ -z "$(find "$e2e_dir/apps" -mindepth 1 -maxdepth 1 ! -name vorn)" ]] || fail "a staging folder was left"
e2e_screenshot hub-after-update
e2e_stop_app
echo "update: ok"
