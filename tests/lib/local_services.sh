# Sourced by the shell tests that talk to the local test services as a process.
#
# start_local_services DIR SERVICES [ARGS...]: starts them (with ARGS, such as
# --state-dir FOLDER) with their standard input held open on descriptor 3
# (they end when it closes) and sets $services_pid and $base, the address they
# print first.
# stop_local_services: closes it and reaps them; safe to call twice.

services_pid=
start_local_services() {
  local dir=$1 services=$2 _
  mkfifo "$dir/services.in"
  "$services" "${@:3}" <"$dir/services.in" >"$dir/services.out" &
  services_pid=$!
  exec 3>"$dir/services.in"
  for _ in $(seq 1 100); do [[ -s "$dir/services.out" ]] && break; sleep 0.1; done
  base=$(head -n1 "$dir/services.out")
  [[ "$base" == http://127.0.0.1:* ]] || { echo "FAIL: no address from the test services" >&2; exit 1; }
}

stop_local_services() {
  exec 3>&- || true
  [[ -n "$services_pid" ]] && kill "$services_pid" 2>/dev/null && wait "$services_pid" 2>/dev/null
  services_pid=
  return 0
}
