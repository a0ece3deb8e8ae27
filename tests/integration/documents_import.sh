#!/usr/bin/env bash
# A new user's documents through vorn-probe against the local test services:
# a DOCX resume, a text PDF, a scanned PDF and a photo import and feed the
# document context; a summary is cached, then dropped by the next import; the
# limits answer their texts and leave resume.db as it was; without the PDF
# engine every PDF import fails, and the failed load is logged once.
set -euo pipefail
services=$1
probe=$2
fixtures=$3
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
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
start_local_services "$tmp" "$services"
run_probe() { VORN_API_URL_DEV=$base "$probe" "$@" 2>>"$tmp/log.txt"; }
check() { python3 -c "$1" "${@:2}" || fail "$1"; }

# 1. The four kinds of document, imported at once.
out=$(run_probe <<IN
{"cmd":"upload_resume","args":{"filePath":"$fixtures/docx/zstd-descriptor.docx","token":null}}
{"cmd":"upload_context_attachment","args":{"filePath":"$fixtures/pdf/text.pdf"}}
{"cmd":"upload_context_attachment","args":{"filePath":"$fixtures/pdf/scan-3.pdf","token":"test-token"}}
{"cmd":"upload_context_attachment","args":{"filePath":"$fixtures/image/photo.png","token":"test-token"}}
IN
)
echo "$out"
check '
import json, sys
lines = {l["id"]: l for l in map(json.loads, sys.argv[1].splitlines()) if "id" in l}
assert lines[1]["ok"]["fileName"] == "zstd-descriptor.docx" and lines[1]["ok"]["thumbnail"] is None, lines[1]
assert lines[2]["ok"]["thumbnail"].startswith("data:image/png;base64,"), lines[2]
assert lines[3]["ok"]["thumbnail"].startswith("data:image/png;base64,"), lines[3]
assert lines[4]["ok"]["thumbnail"] is None, lines[4]
assert sorted(lines[i]["ok"]["id"] for i in (2, 3, 4)) == [1, 2, 3], lines
' "$out"

# 2. The readers see them, in import order.
out=$(run_probe <<IN
{"cmd":"get_resume_status"}
{"cmd":"get_context_attachments"}
{"cmd":"get_resume_context"}
{"cmd":"get_ask_document_context","args":{"maxCharacters":24000,"includeResume":false}}
IN
)
echo "$out"
check '
import json, sys
lines = {l["id"]: l for l in map(json.loads, sys.argv[1].splitlines()) if "id" in l}
assert list(lines[1]["ok"]) == ["fileName", "updatedAt", "thumbnail"], lines[1]
assert [a["id"] for a in lines[2]["ok"]] == [1, 2, 3], lines[2]
context = lines[3]["ok"]
assert context.startswith("User'"'"'s CV/resume:\nJane Doe\nSeniorengineer & lead\n\n"), context
assert "Jane Doe\nSenior engineer" in context, context
assert context.count("Transcribed document text") == 4, context  # three scanned pages and the photo
ask = lines[4]["ok"]
assert ask.startswith("Additional context document ("), ask
assert "CV/resume" not in ask, ask
' "$out"

# 3. A summary is cached and answered as the context, until the next import drops it.
out=$(run_probe <<IN
{"cmd":"summarize_listen_context","args":{"token":"test-token","description":"  "}}
IN
)
grep -qxF '{"id":1,"ok":"Summary of 4 documents"}' <<<"$out" || fail "summary: $out"
out=$(run_probe <<<'{"cmd":"get_resume_context"}')
grep -qxF '{"id":1,"ok":"Summary of 4 documents"}' <<<"$out" || fail "cached summary: $out"
out=$(run_probe <<IN
{"cmd":"upload_resume","args":{"filePath":"$fixtures/docx/stored.docx"}}
IN
)
grep -q '"ok":{"fileName":"stored.docx"' <<<"$out" || fail "second resume: $out"
out=$(run_probe <<<'{"cmd":"get_resume_context"}')
grep -q '"ok":"User'"'"'s CV/resume:' <<<"$out" || fail "summary not dropped: $out"

# 4. Each limit answers its text and changes nothing.
cp "$XDG_DATA_HOME/com.vorn.app/resume.db" "$tmp/before.db"
mkdir "$tmp/folder.pdf"
mkfifo "$tmp/pipe.docx"
truncate -s $((50 * 1024 * 1024 + 1)) "$tmp/big.docx"
out=$(run_probe <<IN
{"cmd":"upload_resume","args":{"filePath":"$tmp/folder.pdf"}}
{"cmd":"upload_resume","args":{"filePath":"$tmp/pipe.docx"}}
{"cmd":"upload_context_attachment","args":{"filePath":"$tmp/big.docx"}}
{"cmd":"upload_context_attachment","args":{"filePath":"$fixtures/docx/limit-plus-one.docx"}}
{"cmd":"upload_context_attachment","args":{"filePath":"$fixtures/pdf/tall-over-4x.pdf","token":"test-token"}}
IN
)
echo "$out"
for expected in \
  '{"id":1,"err":"Only regular files can be imported."}' \
  '{"id":2,"err":"Only regular files can be imported."}' \
  '{"id":3,"err":"This file is larger than 50 MiB and can'"'"'t be imported."}' \
  '{"id":4,"err":"word/document.xml is larger than 64 MiB once decompressed and can'"'"'t be imported."}' \
  '{"id":5,"err":"This PDF'"'"'s pages are more than 4 times as tall as they are wide, so they can'"'"'t be transcribed."}'; do
  grep -qxF "$expected" <<<"$out" || fail "missing $expected"
done
check '
import sqlite3, sys
def rows(path):
    db = sqlite3.connect(path)
    return [db.execute(q).fetchall() for q in ("SELECT * FROM resume", "SELECT * FROM context_attachments",
            "SELECT * FROM context_summary", "SELECT * FROM sqlite_sequence")]
assert rows(sys.argv[1]) == rows(sys.argv[2])
' "$tmp/before.db" "$XDG_DATA_HOME/com.vorn.app/resume.db"

# 5. Without the engine: both PDF imports fail, one load attempt is logged.
mkdir -p "$tmp/no-engine"
: > "$tmp/log.txt"
out=$(run_probe --resources "$tmp/no-engine" <<IN
{"cmd":"upload_context_attachment","args":{"filePath":"$fixtures/pdf/text.pdf"}}
{"cmd":"upload_context_attachment","args":{"filePath":"$fixtures/pdf/pages-300.pdf"}}
IN
)
echo "$out"
[[ $(grep -cxF '"err":"Couldn'"'"'t load the PDF engine."}' <(sed 's/^{"id":[0-9]*,//' <<<"$out")) == 2 ]] \
  || fail "engine errors: $out"
logged=$( (cat "$tmp/log.txt"; echo "$out") | grep -c "Failed to load PDF engine library at $tmp/no-engine/libvorn-pdf-engine.so: " || true)
[[ $logged == 1 ]] || fail "the failed load was logged $logged times"

curl -sf "$base/__control/requests" > "$tmp/requests.json"
check '
import json, sys
requests = json.load(open(sys.argv[1]))
vision = [r for r in requests if r["path"] == "/api/ai/openai/vision"]
assert len(vision) == 4, len(vision)
assert all(json.loads(r["body"])["maxTokens"] == 3000 for r in vision)
summary = [r for r in requests if r["path"] == "/api/listen/context/summarize"]
assert len(summary) == 1 and json.loads(summary[0]["body"])["description"] is None, summary
' "$tmp/requests.json"
echo "documents import: ok"
