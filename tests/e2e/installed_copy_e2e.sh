#!/usr/bin/env bash
# An installed copy registers itself: the executable laid out as an unpacked
# package (bin/vorn beside resources/, in a folder whose name holds a space),
# started once with empty XDG folders, writes its desktop entry with its own
# absolute path, the default for vorn:// links and its hicolor icons; a link
# the desktop opens then reaches the running copy through a second launch.
# Moved to another folder, the copy registers its new path on its next start.
# Usage: installed_copy_e2e.sh VORN ARTIFACTS
set -euo pipefail

vorn=$1
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$2/installed_copy"
e2e_start_display
e2e_start_keyring
e2e_seed_tutorial_done

copy="$e2e_dir/apps/Vorn Copy"
mkdir -p "$copy/bin"
ln "$vorn" "$copy/bin/vorn" 2>/dev/null || cp "$vorn" "$copy/bin/vorn"
cp -r "$(dirname "$vorn")/../resources" "$copy/resources"
entry=$XDG_DATA_HOME/applications/vorn.desktop
registered() { grep -q 'registered this copy as the vorn:// handler' "$e2e_app_log"; }

e2e_start_app "$copy/bin/vorn" first
wait_for 60 registered || fail "the copy did not register itself"
grep -qx "Exec=\"$copy/bin/vorn\" %u" "$entry" || fail "the entry does not run the copy: $(grep Exec "$entry")"
grep -qx 'MimeType=x-scheme-handler/vorn;' "$entry" || fail "the entry does not take vorn:// links"
[[ "$(xdg-mime query default x-scheme-handler/vorn)" == vorn.desktop ]] ||
  fail "vorn:// links open $(xdg-mime query default x-scheme-handler/vorn)"
for size in 16 32 48 64 128 256 512; do
  icon=$XDG_DATA_HOME/icons/hicolor/${size}x${size}/apps/vorn.png
  cmp -s "$icon" "$copy/resources/icons/hicolor/${size}x${size}/apps/vorn.png" || fail "no $size px icon"
  [[ "$(identify -format '%wx%h' "$icon")" == "${size}x${size}" ]] || fail "the $size px icon is $(identify "$icon")"
done

# The browser's way back after signing in: the desktop (GIO, which reads the
# quoted Exec as desktop entries define it) opens the link with the entry.
timeout 30 gio open 'vorn://auth?code=installed-copy' >"$e2e_dir/open.log" 2>&1 ||
  fail "gio open exited with $?: $(cat "$e2e_dir/open.log")"
wait_for 30 grep -q 'second launch received' "$e2e_app_log" || fail "the link did not reach the running copy"
e2e_screenshot installed-copy
cp "$entry" "$XDG_CONFIG_HOME/mimeapps.list" "$e2e_artifacts/"
e2e_stop_app

moved="$e2e_dir/apps/Vorn"
mv "$copy" "$moved"
e2e_start_app "$moved/bin/vorn" moved
wait_for 60 registered || fail "the moved copy did not register itself again"
grep -qx "Exec=$moved/bin/vorn %u" "$entry" || fail "the entry was not moved along: $(grep Exec "$entry")"
e2e_stop_app
echo "installed copy: ok"
