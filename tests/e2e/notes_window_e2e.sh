#!/usr/bin/env bash
# The Notes window as a new user meets it: opened from the HUB, a note created
# and found again after a restart in the real notes.db, edited in its own
# window, a Markdown file imported without its script and event handler, and
# the note printed to a PDF through the print dialog.
# Usage: notes_window_e2e.sh VORN SERVICES ARTIFACTS
set -euo pipefail

vorn=$1
services=$2
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$3/notes_window"
e2e_start_display
e2e_start_services "$services"
# A returning user with a microphone: the onboarding goes straight to the HUB.
e2e_seed_tutorial_done
e2e_start_pulseaudio
export VORN_DEV_AUTH_TOKEN=notes-test-token
pdf=$e2e_dir/note.pdf
export VORN_E2E_PRINT_TO=$pdf

notes_db() { find "$XDG_DATA_HOME" -name notes.db | head -n1; }
sql() { sqlite3 "$(notes_db)" "$1"; }

# Sets a React-controlled input's value and tells React about it.
set_input_js() {
  printf 'const el = document.querySelector(%s); const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set; set.call(el, %s); el.dispatchEvent(new Event("input", {bubbles: true})); return true' "$1" "$2"
}
# Replaces the text of a rich-text editor through the editing commands, as typing does.
type_content_js() {
  printf 'const el = document.querySelector(%s); el.focus(); document.execCommand("selectAll"); document.execCommand("insertText", false, %s); return true' "$1" "$2"
}

open_notes() {
  wait_page main 'return !!document.querySelector("[data-view=hub] [data-action=notes]")' 90 || fail "the HUB never showed its Notes button"
  page_value main 'document.querySelector("[data-view=hub] [data-action=notes]").click(); return true' >/dev/null ||
    fail "could not press the Notes button"
  wait_page notes 'return !!document.querySelector("[data-view=notes] [data-action=notes-create]")' 60 ||
    fail "the Notes window did not open with its list"
}

e2e_start_app "$vorn" first
open_notes

# A note created in the window.
page_value notes 'document.querySelector("[data-action=notes-create]").click(); return true' >/dev/null || fail "no create button"
wait_page notes 'return !!document.querySelector("[data-view=notes] [data-field=note-title]")' 10 || fail "the create view did not open"
page_value notes "$(set_input_js '"[data-view=notes] [data-field=note-title]"' '"Quarterly plan"')" >/dev/null || fail "could not type the title"
page_value notes "$(type_content_js '"[data-view=notes] [data-field=note-content]"' '"Ship the notes window"')" >/dev/null ||
  fail "could not type the content"
page_value notes 'document.querySelector("[data-action=notes-save]").click(); return true' >/dev/null || fail "no save button"
wait_page notes 'return document.querySelectorAll("[data-view=notes] [data-note-id]").length === 1' 20 ||
  fail "the created note is not listed"
note_id=$(page_value notes 'return document.querySelector("[data-view=notes] [data-note-id]").dataset.noteId' | jq -r .)
[[ "$(sql "SELECT title FROM notes WHERE id = '$note_id'")" == "Quarterly plan" ]] || fail "notes.db does not hold the note's title"
sql "SELECT content FROM notes WHERE id = '$note_id'" | grep -q 'Ship the notes window' || fail "notes.db does not hold the note's content"

# A Markdown file with a script and an event handler.
page_value notes 'document.querySelector("[data-action=notes-import]").click(); return true' >/dev/null || fail "no import button"
wait_page notes 'return !!document.querySelector("[data-field=notes-import-files]")' 10 || fail "the import dialog did not open"
page_value notes 'const input = document.querySelector("[data-field=notes-import-files]");
  const dt = new DataTransfer();
  dt.items.add(new File(["# Imported\n\nSafe text <script>window.__ran = 1</script><img src=x onerror=\"window.__ran = 2\">\n"], "evil.md", {type: "text/markdown"}));
  input.files = dt.files;
  input.dispatchEvent(new Event("change", {bubbles: true}));
  return true' >/dev/null || fail "could not choose the Markdown file"
wait_page notes 'return !document.querySelector("[data-action=notes-import-confirm]").disabled' 10 || fail "the file was not taken"
page_value notes 'document.querySelector("[data-action=notes-import-confirm]").click(); return true' >/dev/null || fail "no Import button"
imported_once() { [[ "$(sql "SELECT count(*) FROM notes WHERE title = 'evil'")" == 1 ]]; }
wait_for 20 imported_once || fail "the Markdown file was not imported"
imported=$(sql "SELECT content FROM notes WHERE title = 'evil'")
grep -q 'Safe text' <<<"$imported" || fail "the imported note lost its text: $imported"
if grep -Eqi '<script|onerror' <<<"$imported"; then fail "the imported note kept a script or a handler: $imported"; fi
[[ "$(page_value notes 'return window.__ran === undefined')" == true ]] || fail "the imported Markdown ran code"

wait_page notes 'return document.querySelectorAll("[data-view=notes] [data-note-id]").length === 2' 20 ||
  fail "the imported note is not listed"
wait_page notes 'return document.querySelector("[data-note-count]").dataset.noteCount === "2"' 10 || fail "the count does not say 2"
# The view has changed; let WebKit paint it before the screen is captured.
sleep 1
e2e_screenshot notes-window
e2e_stop_app

# After a restart the note is listed again.
e2e_start_app "$vorn" second
open_notes
wait_page notes "return !!document.querySelector('[data-view=notes] [data-note-id=\"$note_id\"]')" 30 ||
  fail "the note is not listed after a restart"

# Its own window: 600 x 700, titled with the note's title; an edit reaches notes.db.
page_value notes "document.querySelector('[data-note-id=\"$note_id\"] [data-action=note-detach]').click(); return true" >/dev/null ||
  fail "no detach button on the card"
label=detached-note-$(tr -cd 'A-Za-z0-9_-' <<<"$note_id")
wait_page "$label" 'return !!document.querySelector("[data-view=detached-note] [data-field=note-content]")' 60 ||
  fail "the detached window did not load the note"
window_id=$(xdotool search --onlyvisible --name '^Quarterly plan$' | head -n1)
[[ -n "$window_id" ]] || fail "no window titled with the note's title"
size=$(xwininfo -id "$window_id" | awk '/Width:/ {w=$NF} /Height:/ {h=$NF} END {print w "x" h}')
[[ "$size" == 600x700 ]] || fail "the detached window is $size, expected 600x700"
page_value "$label" "$(type_content_js '"[data-view=detached-note] [data-field=note-content]"' '"Edited in its own window"')" >/dev/null ||
  fail "could not edit in the detached window"
content_has() { sql "SELECT content FROM notes WHERE id = '$note_id'" | grep -q "$1"; }
wait_for 20 content_has 'Edited in its own window' ||
  fail "the detached window's edit did not reach notes.db"

# Export as PDF from the editor, through the print dialog.
wait_page notes "document.querySelector('[data-note-id=\"$note_id\"] h3').click(); return true" 10 || fail "could not open the note"
wait_page notes 'return document.querySelector("[data-view=note-editor] [data-field=note-content]")?.textContent.includes("Edited in its own window")' 20 ||
  fail "the editor does not show the detached window's edit"
page_value notes 'document.querySelector("[data-action=note-export]").click(); return true' >/dev/null || fail "no export menu"
page_value notes 'setTimeout(() => document.querySelector("[data-action=note-export-pdf]").click(), 0); return true' >/dev/null ||
  fail "no Export as PDF entry"
print_dialog() { xdotool search --onlyvisible --name '^Print$' | head -n1; }
dialog_up() { [[ -n "$(print_dialog)" ]]; }
window_names() { for w in $(xdotool search --onlyvisible --name '.*'); do xdotool getwindowname "$w"; done | sort -u | tr '\n' '|'; }
wait_for 90 dialog_up || fail "the print dialog did not open; windows: $(window_names)"
dialog=$(print_dialog)
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool key --window "$dialog" Return
wait_for 60 test -s "$pdf" || fail "no PDF was written"
wait_for 20 pdftotext "$pdf" "$e2e_dir/note.txt" || fail "the PDF does not read"
text=$(cat "$e2e_dir/note.txt")
grep -q 'Quarterly plan' <<<"$text" || fail "the PDF lacks the title: $text"
grep -q 'Edited in its own window' <<<"$text" || fail "the PDF lacks the content: $text"
for label_text in 'Back to list' 'All notes' 'Export' 'Folders'; do
  if grep -q "$label_text" <<<"$text"; then fail "the PDF holds the window's label \"$label_text\": $text"; fi
done
cp "$pdf" "$e2e_artifacts/note.pdf"

e2e_stop_app
echo "notes_window: ok"
