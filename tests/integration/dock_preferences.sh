#!/usr/bin/env bash
# The Dock preferences through the probe: the answers and errors of the three
# commands, and the record in the settings file after each run.
set -euo pipefail
probe=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/run
store=$XDG_DATA_HOME/com.vorn.app/vorn-settings.json
fail() { echo "FAIL: $*" >&2; exit 1; }
run() { out=$("$probe" 2>>"$tmp/stderr"); echo "$out"; }
expect() { grep -qxF "$1" <<<"$out" || fail "missing line: $1"; }

run <<'IN'
{"window":"panel","cmd":"get_dock_preferences","args":{}}
{"window":"panel","cmd":"update_dock_preferences","args":{"iconStyle":"Night","iconPath":"/nonexistent.png"}}
{"window":"main","cmd":"set_dock_listening","args":{}}
{"window":"main","cmd":"set_dock_listening","args":{"active":false}}
{"window":"panel","cmd":"update_dock_preferences","args":{"visible":"no"}}
IN
expect '{"id":1,"ok":{"visible":true,"iconPng":null,"iconStyle":"classic","animateListen":true}}'
expect '{"id":2,"err":"Unknown icon style: Night"}'
grep -q '^{"id":3,"err":".*active' <<<"$out" || fail "no argument error for a missing active"
expect '{"id":4,"ok":null}'
grep -q '^{"id":5,"err":".*visible' <<<"$out" || fail "no argument error for a visible that is no boolean"
[[ ! -e "$store" ]] || ! jq -e 'has("macDockAppearance")' "$store" >/dev/null || fail "a refused update was stored"

run <<'IN'
{"window":"panel","cmd":"update_dock_preferences","args":{"visible":false,"iconStyle":"night"}}
IN
expect '{"id":1,"ok":{"visible":false,"iconPng":null,"iconStyle":"night","animateListen":true}}'
jq -e '.macDockAppearance == {"visible":false,"iconPng":null,"iconStyle":"night","animateListen":true}' "$store" >/dev/null ||
  fail "stored: $(cat "$store")"

printf 'GIF89a\001\000\001\000\000\000\000;' >"$tmp/anim.png"
convert -size 100x50 xc:'#3366cc' "$tmp/photo.jpg.png" && mv "$tmp/photo.jpg.png" "$tmp/photo.jpg"
run <<IN
{"window":"panel","cmd":"update_dock_preferences","args":{"iconPath":"$tmp/anim.png"}}
{"window":"panel","cmd":"update_dock_preferences","args":{"iconPath":"$tmp/missing.png"}}
IN
expect '{"id":1,"err":"Choose a PNG or JPEG image"}'
expect '{"id":2,"err":"No such file or directory"}'
run <<IN
{"window":"panel","cmd":"update_dock_preferences","args":{"iconPath":"$tmp/photo.jpg"}}
IN
jq -e '.macDockAppearance.iconStyle == "night" and .macDockAppearance.visible == false and
       (.macDockAppearance.iconPng | type == "string")' "$store" >/dev/null || fail "no custom icon stored: $(head -c 300 "$store")"
# The stored picture is a 512 x 256 PNG.
jq -r '.macDockAppearance.iconPng' "$store" | base64 -d >"$tmp/stored.png"
[[ "$(identify -format '%m %wx%h' "$tmp/stored.png")" == "PNG 512x256" ]] || fail "stored $(identify "$tmp/stored.png")"

run <<'IN'
{"window":"panel","cmd":"update_dock_preferences","args":{"resetIcon":true}}
IN
expect '{"id":1,"ok":{"visible":false,"iconPng":null,"iconStyle":"night","animateListen":true}}'

# An unreadable record: every command answers the reader's text and nothing rewrites it.
printf '{"macDockAppearance":{"visible":"yes"}}' >"$store"
run <<'IN'
{"window":"panel","cmd":"get_dock_preferences","args":{}}
{"window":"panel","cmd":"update_dock_preferences","args":{"visible":true}}
IN
expect '{"id":1,"err":"invalid type: string \"yes\", expected a boolean at `visible`"}'
expect '{"id":2,"err":"invalid type: string \"yes\", expected a boolean at `visible`"}'
[[ "$(cat "$store")" == '{"macDockAppearance":{"visible":"yes"}}' ]] || fail "the unreadable record was rewritten"
echo "dock preferences: ok"
