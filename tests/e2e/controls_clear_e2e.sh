#!/usr/bin/env bash
# Nothing is drawn over a control, on a desktop with a window manager and a
# compositor: for each control of the table the page's hit test at its centre
# is the control itself, the surface it sits on (a menu, a dialog, a form card)
# is opaque, so what lies behind does not show through it, and a real click of
# the pointer at that centre does what the control says. Covered: Ask's Send
# beside the resize grip, the practice setup's Continue and Start beside the
# head, the note editor's Export menu item over the editor's toolbar, and the
# Delete Note dialog's Cancel and Delete over the note.
# Usage: controls_clear_e2e.sh VORN SERVICES ARTIFACTS
set -euo pipefail

vorn=$1
services=$2
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$3/controls_clear"
e2e_start_display
e2e_start_desktop

e2e_start_services "$services"
export VORN_REALTIME_URL_DEV=${base/http:/ws:}
e2e_seed_tutorial_done
e2e_start_pulseaudio
# A source that carries sound: the practice session's microphone.
pactl load-module module-sine-source source_name=vorn_tone frequency=440 >/dev/null || fail "no tone source"
pactl set-default-source vorn_tone
export VORN_DEV_AUTH_TOKEN=controls-test-token
curl -sf -X POST "$base/__control/valid-token" -d "{\"token\":\"$VORN_DEV_AUTH_TOKEN\"}" >/dev/null

# Sets a React-controlled field's value as typing does.
set_field_js() {
  printf 'const el = document.querySelector(%s); const set = Object.getOwnPropertyDescriptor(el.constructor.prototype, "value").set; set.call(el, %s); el.dispatchEvent(new Event("input", {bubbles: true})); return true' \
    "$(jq -rn --arg s "$1" '$s|@json')" "$(jq -rn --arg s "$2" '$s|@json')"
}
# {hit, by, x, y}: whether the page's hit test at the control's centre is the
# control (or inside it), what it is otherwise, and that centre on the screen.
centre_js() {
  printf '%s' "const el = document.querySelector($(jq -rn --arg s "$1" '$s|@json'));
    if (!el || el.disabled) return null;
    const r = el.getBoundingClientRect();
    const cx = r.left + r.width / 2, cy = r.top + r.height / 2;
    const hit = document.elementFromPoint(cx, cy);
    const o = JSON.parse(await window.__VORN__.post(JSON.stringify({cmd: 'plugin:window|outer_position', args: {}}))).ok;
    return {hit: !!hit && (hit === el || el.contains(hit)), by: hit ? hit.tagName + ' ' + (hit.getAttribute('data-testid') || hit.getAttribute('data-action') || hit.className) : 'nothing',
      x: Math.round(o.x + cx * devicePixelRatio), y: Math.round(o.y + cy * devicePixelRatio)}"
}
# The alpha of the surface's own background colour (1 when opaque).
surface_alpha_js() {
  printf '%s' "const el = document.querySelector($(jq -rn --arg s "$1" '$s|@json'));
    if (!el) return -1;
    const c = getComputedStyle(el).backgroundColor;
    const m = c.match(/rgba?\\(([^)]*)\\)/);
    if (!m) return 0;
    const parts = m[1].split(/[ ,\\/]+/).filter(Boolean);
    return parts.length > 3 ? Number(parts[3]) : 1"
}

# One row: the control is hit at its centre, its surface is opaque, and a real
# click there makes ACTED true.
check_and_press() {
  local name=$1 window=$2 control=$3 surface=$4 acted=$5 at alpha
  wait_page "$window" "return $(jq -rn --arg s "$control" '$s|@json') && !!document.querySelector($(jq -rn --arg s "$control" '$s|@json'))" 30 ||
    fail "$name: no $control in $window"
  sleep 0.5  # an entrance animation or a layout pass may still move it
  at=$(page_value "$window" "$(centre_js "$control")") || fail "$name: could not measure $control"
  [[ "$at" != null ]] || fail "$name: $control is missing or disabled"
  [[ "$(jq -r .hit <<<"$at")" == true ]] || fail "$name: the page's hit test at the centre of $control is $(jq -r .by <<<"$at")"
  if [[ "$surface" != - ]]; then
    alpha=$(page_value "$window" "$(surface_alpha_js "$surface")") || fail "$name: could not read $surface"
    awk -v a="$alpha" 'BEGIN { exit !(a >= 0.99) }' || fail "$name: $surface is see-through (background alpha $alpha)"
  fi
  e2e_screenshot "$name-before"
  xdotool mousemove --sync "$(jq -r .x <<<"$at")" "$(jq -r .y <<<"$at")" click 1
  wait_page "$window" "$acted" 30 || { e2e_screenshot "$name-failed"; fail "$name: a click at the centre of $control did nothing"; }
  sleep 0.5
  e2e_screenshot "$name-after"
}

hub_press() {
  check_and_press "hub-$1" main "[data-view=hub] [data-action=$1]" - "$2"
}

e2e_start_app "$vorn" controls
wait_page main 'return document.querySelector("[data-view=hub]")?.dataset.animationDone === "true"' 90 ||
  fail "main never showed the HUB"
# A returning user's first start shows what's new; it is closed first, as the user would.
wait_page whatsnew 'return !!document.querySelector("[data-action=whatsnew-close]")' 60 || fail "no what's new window"
page whatsnew 'setTimeout(() => document.querySelector("[data-action=whatsnew-close]").click(), 0); return true' >/dev/null || true
whatsnew_gone() { ! xdotool search --onlyvisible --class vorn | while read -r w; do xwininfo -id "$w"; done | grep -q 'Width: 440'; }
wait_for 30 whatsnew_gone || fail "what's new did not close"

# The steps that lead to each control of the table.
to_ask_send() {
  hub_press ask 'return true'
  wait_page input 'return !!document.querySelector("[data-view=input] [data-field=ask-input]")' 60 || fail "Ask did not open"
  page_value input "$(set_field_js '[data-view=input] [data-field=ask-input]' 'Is Send reachable?')" >/dev/null ||
    fail "could not type the question"
}
note_id=
to_export_item() {
  page_value main 'await window.__VORN__.post(JSON.stringify({cmd: "open_notes_window", args: {}})); return true' >/dev/null ||
    fail "could not open Notes"
  wait_page notes 'return !!document.querySelector("[data-view=notes] [data-action=notes-create]")' 60 || fail "Notes did not open"
  page_value notes 'document.querySelector("[data-action=notes-create]").click(); return true' >/dev/null || fail "no create button"
  wait_page notes 'return !!document.querySelector("[data-view=notes] [data-field=note-title]")' 10 || fail "no create view"
  page_value notes "$(set_field_js '[data-view=notes] [data-field=note-title]' 'Reachable')" >/dev/null || fail "could not type the title"
  page_value notes 'document.querySelector("[data-action=notes-save]").click(); return true' >/dev/null || fail "no save button"
  wait_page notes 'return document.querySelectorAll("[data-view=notes] [data-note-id]").length === 1' 20 || fail "the note is not listed"
  note_id=$(page_value notes 'return document.querySelector("[data-view=notes] [data-note-id]").dataset.noteId' | jq -r .)
  page_value notes "document.querySelector('[data-note-id=\"$note_id\"] h3').click(); return true" >/dev/null || fail "could not open the note"
  check_and_press export notes '[data-view=note-editor] [data-action=note-export]' - \
    'return !!document.querySelector("[data-action=note-export-markdown]")'
}
to_delete_dialog() {
  check_and_press delete notes '[data-view=note-editor] [data-action=note-delete]' - \
    'return !!document.querySelector("[data-view=notes-delete-dialog]")'
}
to_practice_continue() {
  page_value main 'await window.__VORN__.post(JSON.stringify({cmd: "open_practice_window", args: {}})); return true' >/dev/null ||
    fail "could not open Practice"
  wait_page practice 'return !!document.querySelector("[data-view=practice-setup][data-step=\"1\"]")' 60 || fail "Practice did not show its setup"
  # The head has given way to its text stand-in (software GL), the case drawn through the form.
  wait_page practice 'return document.querySelector("[data-view=practice-avatar]")?.dataset.avatar === "logo"' 30 ||
    fail "the practice head did not fall back to its text logo"
  page_value practice "$(set_field_js '[data-field=practice-target]' 'Backend engineer')" >/dev/null || fail "could not type the target"
}

# name | window | control | its surface, opaque (- for none) | what shows it acted | the steps before it
rows=(
  "ask-send|input|[data-view=input] [data-action=ask-send]|-|return [...document.querySelectorAll('[data-view=input] [data-message-from=user]')].some((e) => e.textContent.includes('Is Send reachable?'))|to_ask_send"
  "export-markdown|notes|[data-action=note-export-markdown]|[data-view=note-export-menu]|return !document.querySelector('[data-view=note-export-menu]') && [...document.querySelectorAll('[data-toast-type]')].some((e) => e.textContent.includes('Markdown'))|to_export_item"
  "delete-cancel|notes|[data-view=notes-delete-dialog] [data-action=notes-delete-cancel]|[data-view=notes-delete-dialog] > div|return !document.querySelector('[data-view=notes-delete-dialog]') && !!document.querySelector('[data-view=note-editor]')|to_delete_dialog"
  "delete-confirm|notes|[data-view=notes-delete-dialog] [data-action=notes-delete-confirm]|[data-view=notes-delete-dialog] > div|return !document.querySelector('[data-view=notes-delete-dialog]') && document.querySelectorAll('[data-view=notes] [data-note-id]').length === 0|to_delete_dialog"
  "practice-continue|practice|[data-view=practice-setup] [data-action=practice-continue]|[data-view=practice-setup]|return !!document.querySelector('[data-view=practice-setup][data-step=\"2\"]')|to_practice_continue"
  "practice-start|practice|[data-view=practice-setup] [data-action=practice-start]|[data-view=practice-setup]|return !document.querySelector('[data-view=practice-setup]')|true"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name window control surface acted before <<<"$row"
  "$before"
  check_and_press "$name" "$window" "$control" "$surface" "$acted"
done

# The Send button and the resize grip lie apart, whatever the window's size.
apart=$(page_value input 'const a = document.querySelector("[data-action=ask-send]").getBoundingClientRect();
  const b = document.querySelector("[data-testid=resize-handle]").getBoundingClientRect();
  return a.right <= b.left || a.bottom <= b.top') || fail "could not measure Send and the grip"
[[ "$apart" == true ]] || fail "Send and Ask's resize grip overlap"

e2e_stop_app
echo "controls_clear: ok"
