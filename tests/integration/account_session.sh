#!/usr/bin/env bash
# The account commands through vorn-probe against the local test services:
# validate_token for a good token, a refused one and a stalled server;
# refresh_token with a base address ending in two slashes; and no log line
# of the whole run carries a token.
set -euo pipefail
services=$1
probe=$2
tmp=$(mktemp -d)
# shellcheck source=../lib/local_services.sh
source "$(dirname "$0")/../lib/local_services.sh"
cleanup() {
  stop_local_services
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/run
export VORN_LOG=debug

start_local_services "$tmp" "$services"

secret=tok-$RANDOM$RANDOM-secret
curl -sf -X POST "$base/__control/valid-token" -d "{\"token\":\"$secret\"}" > /dev/null

run_probe() {
  "$probe" 2>>"$tmp/log.txt"
}

out=$(VORN_API_URL_DEV=$base run_probe <<IN
{"window":"main","cmd":"validate_token","args":{"token":"$secret"}}
{"window":"main","cmd":"validate_token","args":{"token":"wrong-$secret"}}
IN
)
echo "$out"
grep -qxF '{"id":1,"ok":{"email":"user@example.com","id":"user-1","name":"Test User"}}' <<<"$out" || fail "validate_token 200"
grep -qxF '{"id":2,"err":"Token validation failed: 401 Unauthorized"}' <<<"$out" || fail "validate_token 401"

# A server that never answers: the 10 s limit gives the client's time-out text.
curl -sf -X POST "$base/__control/script" \
  -d '{"method":"GET","path":"/api/auth/get-session","replies":[{"stall":true}]}' > /dev/null
out=$(VORN_API_URL_DEV=$base run_probe <<IN
{"window":"main","cmd":"validate_token","args":{"token":"$secret"}}
IN
)
echo "$out"
grep -q '^{"id":1,"err":"error sending request for url (.*/api/auth/get-session): operation timed out"}$' <<<"$out" \
  || fail "stalled validate_token"
curl -sf -X POST "$base/__control/reset" > /dev/null
curl -sf -X POST "$base/__control/valid-token" -d "{\"token\":\"$secret\"}" > /dev/null

# Two trailing slashes: three before "api" in the URL, none in Origin, one in Referer.
out=$(VORN_API_URL_DEV="$base//" run_probe <<IN
{"window":"main","cmd":"refresh_token","args":{"token":"$secret"}}
IN
)
echo "$out"
curl -sf "$base/__control/requests" > "$tmp/requests.json"
python3 - "$tmp/requests.json" "$base" "$secret" <<'PY'
import json, sys
requests, base, secret = json.load(open(sys.argv[1])), sys.argv[2], sys.argv[3]
refresh = [r for r in requests if r["path"].endswith("/api/auth/electron/refresh")]
assert len(refresh) == 1, requests
r = refresh[0]
h = {k.lower(): v for k, v in r["headers"].items()}
assert r["target"] == "///api/auth/electron/refresh", r["target"]
assert h["origin"] == base, h
assert h["referer"] == base + "/", h
assert "authorization" not in h, h
assert json.loads(r["body"]) == {"token": secret}, r["body"]
PY
# Against the unknown path the built-in route is not found: the server's 404 decides.
grep -qE '^\{"id":1,"(ok|err)":' <<<"$out" || fail "refresh_token answered nothing"

if grep -F -- "$secret" "$tmp/log.txt"; then fail "a log line carries the session token"; fi
[[ -s "$tmp/log.txt" ]] || fail "no log captured"
echo "account session: ok"
