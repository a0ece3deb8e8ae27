#!/usr/bin/env bash
# vorn-probe --screens x11 under Xvfb with the quadrant picture on the root
# window: the monitor is listed as the primary one, and capture_screen
# returns the picture scaled to fit 1920x1080 with its quadrants in place.
set -euo pipefail
probe=$1
paint=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/run

size=$("$paint")
[[ $size == 2560x1440 ]] || fail "the root is $size"

"$probe" --screens x11 > "$tmp/out.jsonl" 2>"$tmp/log.txt" <<'IN'
{"window":"input","cmd":"list_capture_monitors"}
{"window":"input","cmd":"capture_screen"}
IN
python3 - "$tmp" <<'PY'
import base64, json, sys
tmp = sys.argv[1]
lines = [json.loads(l) for l in open(tmp + "/out.jsonl") if l.strip()]
answers = {l["id"]: l for l in lines if "id" in l}
monitors = answers[1]["ok"]
assert len(monitors) == 1, monitors
m = monitors[0]
assert list(m) == ["id", "name", "width", "height", "primary"], m
assert (m["width"], m["height"], m["primary"]) == (2560, 1440, True), m
url = answers[2]["ok"]
prefix = "data:image/jpeg;base64,"
assert url.startswith(prefix), url[:40]
open(tmp + "/frame.jpg", "wb").write(base64.b64decode(url[len(prefix):], validate=True))
PY
read -r width height < <(convert "$tmp/frame.jpg" -format '%w %h\n' info:)
[[ "$width $height" == "1920 1080" ]] || fail "the frame is ${width}x$height"
# The centre of each quadrant, within the JPEG's own error.
check() {
  local x=$1 y=$2 r=$3 g=$4 b=$5
  read -r pr pg pb < <(convert "$tmp/frame.jpg" -format "%[fx:int(255*p{$x,$y}.r+0.5)] %[fx:int(255*p{$x,$y}.g+0.5)] %[fx:int(255*p{$x,$y}.b+0.5)]\n" info:)
  for pair in "$pr $r" "$pg $g" "$pb $b"; do
    set -- $pair
    (( $1 - $2 <= 6 && $2 - $1 <= 6 )) || fail "pixel $x,$y is $pr,$pg,$pb, expected $r,$g,$b"
  done
}
check 480 270 200 40 40
check 1440 270 40 200 40
check 480 810 40 40 200
check 1440 810 230 230 230
echo "probe screens: ok"
