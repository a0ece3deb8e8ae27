#!/usr/bin/env bash
# The page driver itself: absent from a start without VORN_E2E_SOCKET and
# from the release preset; with the variable, a socket of mode 0600 that
# refuses a path that exists and answers each line with one line.
# Usage: page_driver_e2e.sh VORN SOURCE-DIR ARTIFACTS
set -euo pipefail

vorn=$1
source_dir=$2
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$3/page_driver"
e2e_start_display
export VORN_DEV_AUTH_TOKEN=page-driver-token
# A returning user with a microphone: the onboarding goes straight to the HUB.
e2e_seed_tutorial_done
e2e_start_pulseaudio

# The paths of the Unix sockets process $1 listens on.
listening_paths() {
  local inodes
  inodes=$(find "/proc/$1/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null | tr -dc '0-9\n')
  awk -v list="$inodes" 'BEGIN { n = split(list, a, "\n"); for (i = 1; i <= n; i++) own[a[i]] = 1 }
    NR > 1 && $4 == "00010000" && ($7 in own) && NF >= 8 { print $8 }' /proc/net/unix | sort
}
hub_shown() { grep -q 'Window shown after HUB paint' "$e2e_app_log"; }

# A normal start: only the single-instance socket listens.
e2e_app_log=$e2e_dir/plain.log
"$vorn" >"$e2e_app_log" 2>&1 &
e2e_app_pid=$!
wait_for 90 hub_shown || fail "no HUB in a start without the variable"
# /proc/net/unix is read apart from the process's descriptors: on a busy
# machine one snapshot can miss a socket, so look again for a few seconds.
listener_count_is() { (($(listening_paths "$e2e_app_pid" | wc -l) == $1)); }
wait_for 10 listener_count_is 1 || true
mapfile -t plain < <(listening_paths "$e2e_app_pid")
((${#plain[@]} == 1)) || fail "a start without the variable listens on: ${plain[*]:-nothing}"
[[ "${plain[0]}" == "$XDG_RUNTIME_DIR"/* ]] || fail "unexpected listening socket ${plain[0]}"
grep -q 'page-driver' "$e2e_app_log" && fail "the driver spoke in a start without the variable"
e2e_stop_app

# With the variable: the same socket, and the driver's own, owner-only.
e2e_start_app "$vorn" driver
wait_for 90 hub_shown || fail "no HUB with the driver"
wait_for 10 listener_count_is 2 || true
mapfile -t with_driver < <(listening_paths "$e2e_app_pid")
[[ "${with_driver[*]}" == "$(printf '%s\n' "${plain[0]}" "$e2e_socket" | sort | tr '\n' ' ' | sed 's/ $//')" ]] ||
  fail "with the driver the app listens on: ${with_driver[*]}"
[[ "$(stat -c '%a %F' "$e2e_socket")" == "600 socket" ]] || fail "the socket is $(stat -c '%a %F' "$e2e_socket")"

# One line in, one line out.
expect() {
  local got
  got=$(page "$1" "$2") || fail "no answer to $2"
  [[ "$got" == "$3" ]] || fail "$1 <- $2: expected $3, got $got"
}
expect main 'return 6 * 7' '{"ok":42}'
expect main 'await new Promise((r) => setTimeout(r, 50)); return {route: location.hash, list: [1, "two", null]}' \
  '{"ok":{"list":[1,"two",null],"route":""}}'
expect main 'return undefined' '{"ok":null}'
expect main 'throw new Error("no such thing")' '{"err":"Error: no such thing"}'
expect nowhere 'return 1' '{"err":"no window nowhere"}'
got=$(printf '%s\n' '{"window": "main"}' | timeout 30 socat -t 30 - "UNIX-CONNECT:$e2e_socket")
[[ "$(jq -r '.err' <<<"$got")" == invalid\ request* ]] || fail "a line without js answered $got"
# Several lines on one connection are answered in order.
got=$(printf '%s\n' '{"window":"main","js":"await new Promise((r) => setTimeout(r, 300)); return 1"}' \
  '{"window":"main","js":"return 2"}' | timeout 30 socat -t 30 - "UNIX-CONNECT:$e2e_socket" | tr '\n' ' ')
[[ "$got" == '{"ok":1} {"ok":2} ' ]] || fail "two lines on one connection answered $got"
e2e_stop_app
[[ ! -e "$e2e_socket" ]] || fail "the socket file stayed after the app ended"

# A path that exists is never replaced: the start fails and the file stays.
taken=$e2e_dir/taken
echo keep >"$taken"
status=0
VORN_E2E_SOCKET=$taken timeout 60 "$vorn" >"$e2e_dir/taken.log" 2>&1 || status=$?
((status == 1)) || fail "a start on an existing path ended with $status"
grep -q 'exists already' "$e2e_dir/taken.log" || fail "no reason given for the refused path: $(tail -n 5 "$e2e_dir/taken.log")"
[[ "$(cat "$taken")" == keep ]] || fail "the existing file was changed"

# The release preset builds no driver: its configuration compiles none and
# gives the app no reason to read the variable.
release=$e2e_dir/release
cmake -S "$source_dir" --preset release -B "$release" >"$e2e_dir/release-configure.log" 2>&1 ||
  fail "the release preset does not configure: $(tail -n 20 "$e2e_dir/release-configure.log")"
grep -Eq '^VORN_PAGE_DRIVER:[A-Z]+=OFF$' "$release/CMakeCache.txt" || fail "the release preset turns the page driver on"
jq -e 'map(select(.file | endswith("platform/linux/gtk_platform.cpp"))) | length == 1' "$release/compile_commands.json" \
  >/dev/null || fail "the release configuration does not build the desktop platform"
jq -e 'map(select((.file | contains("page_driver")) or (.command | contains("VORN_PAGE_DRIVER")))) | length == 0' \
  "$release/compile_commands.json" >/dev/null || fail "the release configuration compiles the page driver"
echo "page driver: ok"
