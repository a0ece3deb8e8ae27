#!/usr/bin/env bash
# The updater end to end through vorn-probe, on a copy unpacked from the
# package that `make package` writes, against the local test services' feed:
# a forged package leaves the copy byte for byte as it was; the signed one
# replaces it (one install at a time) and the probe reports the restart of
# the copy's bin/vorn. A build folder is refused before any download.
set -euo pipefail
services=$1
probe=$2
package_script=$3
build_dir=$4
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

package=$(BUILD_DIR=$build_dir PACKAGE_DIR=$tmp/package "$package_script")
[[ -f "$package" ]] || fail "no package"
mkdir -p "$tmp/apps/vorn" "$tmp/new"
tar -xzf "$package" -C "$tmp/apps/vorn"
copy=$(realpath "$tmp/apps/vorn")
[[ -x "$copy/bin/vorn" && -d "$copy/resources" ]] || fail "the package holds no bin/vorn and resources/"

# The release on offer: the same tree with a marker.
tar -xzf "$package" -C "$tmp/new"
echo "1.4.0" > "$tmp/new/resources/release-marker"
tar -C "$tmp/new" -czf "$tmp/release.tar.gz" bin resources
rm -rf "$tmp/new"

fingerprint() { (cd "$1" && find . -printf '%p %y %m %s\n' | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
left_over() { find "$tmp/apps" -mindepth 1 -maxdepth 1 ! -name vorn; }
before=$(fingerprint "$copy")

start_local_services "$tmp" "$services"
key=$(curl -sf "$base/__control/update/key" | jq -r .publicKey)
[[ ${#key} -eq 152 ]] || fail "the public key is not 152 characters: ${#key}"
export VORN_UPDATER_PUBKEY_DEV=$key
export VORN_UPDATER_ENDPOINT_DEV="$base/updates/feed?current={{current_version}}&target={{target}}-{{arch}}&type={{bundle_type}}"
offer() {
  curl -sf -X POST "$base/__control/update" -H 'Content-Type: application/json' \
    -d "{\"version\":\"1.4.0\",\"notes\":\"Faster answers\",\"packageFile\":\"$tmp/release.tar.gz\"$1}" >/dev/null \
    || fail "scripting the feed"
}
install() { "$probe" --resources "$1/resources" 2>>"$tmp/log.txt"; }

# The check sees the release.
offer ''
out=$(install "$copy" <<<'{"window":"update","cmd":"check_for_update","args":{}}')
grep -qxF '{"id":1,"ok":{"available":true,"version":"1.4.0","body":"Faster answers"}}' <<<"$out" || fail "check: $out"
feed=$(curl -sf "$base/__control/requests" | jq -r '[.[] | select(.path == "/updates/feed")][0].target')
[[ "$feed" == "/updates/feed?current=1.3.4&target=linux-$(uname -m)&type=tarball" ]] || fail "feed address: $feed"

# A forged package: refused, the copy unchanged, nothing left beside it.
offer ',"corrupt":true'
out=$(install "$copy" <<<'{"window":"update","cmd":"install_update","args":{}}')
echo "$out" | grep -v '"event"' || true
grep -q '^{"id":1,"err":"Update signature verification failed' <<<"$out" || fail "forged package: $out"
grep -q '"restart"' <<<"$out" && fail "a forged package restarted"
[[ "$(fingerprint "$copy")" == "$before" ]] || fail "the forged package changed the copy"
[[ -z "$(left_over)" ]] || fail "left behind: $(left_over)"

# A build folder is refused before any download.
curl -sf -X POST "$base/__control/reset" >/dev/null
offer ''
out=$(install "$build_dir" <<<'{"window":"update","cmd":"install_update","args":{}}')
grep -q "^{\"id\":1,\"err\":\"Vorn cannot update itself in .*: install the new version the way this copy was installed\"}$" <<<"$out" \
  || fail "build folder: $out"
[[ "$(curl -sf "$base/__control/requests" | jq '[.[] | select(.path == "/updates/package")] | length')" == 0 ]] \
  || fail "the build folder's install downloaded"

# The signed package, slowly, asked for twice: one install, the copy replaced, a restart.
offer ',"parts":4194304,"pauseMs":150'
out=$(install "$copy" <<'IN'
{"window":"update","cmd":"install_update","args":{}}
{"window":"update","cmd":"install_update","args":{}}
IN
)
echo "$out" | grep -v '"event"' || true
[[ $(grep -cE '^\{"id":[12],"err":"An update is already being installed"\}$' <<<"$out") == 1 ]] || fail "second install"
[[ $(grep -cE '^\{"id":[12],"ok":null\}$' <<<"$out") == 1 ]] || fail "no successful install"
grep -qxF "{\"restart\":\"$copy/bin/vorn\"}" <<<"$out" || fail "no restart of $copy/bin/vorn"
progress=$(grep '"event":"update:progress"' <<<"$out" | jq -r .payload.percent | tr '\n' ' ')
[[ "$progress" == *" 100 " ]] || fail "progress: $progress"
[[ $(grep -n '"update:ready"' <<<"$out" | cut -d: -f1) -gt $(grep -n '"percent":100' <<<"$out" | tail -1 | cut -d: -f1) ]] \
  || fail "ready came before the last progress"
[[ "$(cat "$copy/resources/release-marker")" == 1.4.0 ]] || fail "the copy was not replaced"
[[ -x "$copy/bin/vorn" ]] || fail "bin/vorn is not executable"
[[ -z "$(left_over)" ]] || fail "left behind: $(left_over)"
accept=$(curl -sf "$base/__control/requests" | jq -r '[.[] | select(.path == "/updates/package")][0].headers.accept')
[[ "$accept" == application/octet-stream ]] || fail "package request Accept: $accept"
echo "update install: ok"
