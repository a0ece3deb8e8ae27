#!/usr/bin/env bash
# A hidden window plays nothing: while a session is live the HUB pulses its
# listening mark (a CSS animation) and the page gets its display frames; the
# hide shortcut hides every window, after which the HUB's page runs no
# animation frame and no animation iteration, and none of its animations is
# running; the shortcut again shows it and the pulse goes on.
# Usage: hidden_window_animations_e2e.sh VORN SERVICES ARTIFACTS
set -euo pipefail

vorn=$1
services=$2
# shellcheck source=../lib/e2e_app.sh
source "$(dirname "$0")/../lib/e2e_app.sh"
e2e_begin "$3/hidden_window_animations"
e2e_start_display
e2e_start_services "$services"
export VORN_REALTIME_URL_DEV=ws://${base#http://}
e2e_seed_tutorial_done
e2e_start_pulseaudio
export VORN_DEV_AUTH_TOKEN=test-token

e2e_start_app "$vorn" app
wait_page main 'return !!document.querySelector("[data-view=hub] [data-action=listen]")' 90 || fail "the HUB never showed its Listen button"
page_value main 'document.querySelector("[data-view=hub] [data-action=listen]").click(); return true' >/dev/null ||
  fail "could not press the Listen button"
wait_page listen 'return !!document.querySelector("[data-view=listen] [data-action=listen-toggle]")' 60 ||
  fail "the Listen window did not open"
page_value listen 'document.querySelector("[data-action=listen-toggle]").click(); return true' >/dev/null ||
  fail "could not press Start"
wait_page listen 'return document.querySelector("[data-view=listen]").dataset.listening === "true"' 60 ||
  fail "the session did not start"
running_js='return document.getAnimations().filter((a) => a.playState === "running").length'
wait_page main "$running_js > 0" 30 || fail "the HUB shows no running animation while listening"

# Every animation frame callback of the page (its own loops and a probe loop)
# and every animation iteration is counted from here on.
page_value main 'if (!window.__frames) {
    window.__frames = { frames: 0, iterations: 0 };
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (cb) => request((t) => { window.__frames.frames += 1; cb(t); });
    document.addEventListener("animationiteration", () => { window.__frames.iterations += 1; }, true);
    const probe = () => requestAnimationFrame(probe);
    probe();
  }
  return true' >/dev/null || fail "could not install the frame counters"
# The counts over three seconds, as "frames iterations running".
counts_over_3s() {
  page_value main 'window.__frames.frames = 0; window.__frames.iterations = 0;
    const t0 = Date.now(); while (Date.now() - t0 < 50) {}
    return true' >/dev/null || return 1
  sleep 3
  page_value main 'const running = document.getAnimations().filter((a) => a.playState === "running").length;
    return window.__frames.frames + " " + window.__frames.iterations + " " + running' | tr -d '"'
}

read -r frames iterations running < <(counts_over_3s) || fail "could not count the shown HUB's frames"
echo "shown: $frames frames, $iterations iterations, $running running"
((frames > 30)) || fail "the shown HUB got $frames animation frames in 3 s"
((iterations >= 1)) || fail "the shown HUB's pulse did not repeat in 3 s"
e2e_screenshot hub-listening-shown

xdotool key --clearmodifiers ctrl+shift+h
wait_for 30 bash -c '! xdotool search --onlyvisible --class vorn' || fail "windows still shown after the hide shortcut"
wait_page main 'return document.hidden && document.documentElement.classList.contains("page-hidden")' 10 ||
  fail "the hidden HUB's page does not know it is hidden"
read -r frames iterations running < <(counts_over_3s) || fail "could not count the hidden HUB's frames"
echo "hidden: $frames frames, $iterations iterations, $running running"
((frames == 0)) || fail "the hidden HUB ran $frames animation frames in 3 s"
((iterations == 0)) || fail "the hidden HUB's animations repeated $iterations times in 3 s"
((running == 0)) || fail "$running animations still run in the hidden HUB"

xdotool key --clearmodifiers ctrl+shift+h
wait_for 30 bash -c 'xdotool search --onlyvisible --class vorn' || fail "the hide shortcut did not show the windows again"
wait_page main 'return !document.hidden && !document.documentElement.classList.contains("page-hidden")' 10 ||
  fail "the HUB's page still takes itself for hidden"
read -r frames iterations running < <(counts_over_3s) || fail "could not count the HUB's frames once shown again"
echo "shown again: $frames frames, $iterations iterations, $running running"
((frames > 30)) || fail "the HUB shown again got $frames animation frames in 3 s"
((iterations >= 1 && running > 0)) || fail "the HUB's pulse did not go on once shown again"
e2e_screenshot hub-listening-shown-again
e2e_stop_app
echo "hidden window animations: ok"
