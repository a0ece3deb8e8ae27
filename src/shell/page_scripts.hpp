#pragma once

#include <string>

namespace vorn::shell {

// Runs first in every page: the `window.__VORN__` transport that the
// front-end's client speaks, for the window `label`. `native_capture` tells
// the pages that the core captures the microphone itself, so they never do.
std::string bridge_script(const std::string& label, bool native_capture = true);

// Whether the bridge declares native capture: always, except in test builds
// run with VORN_E2E_NO_NATIVE_CAPTURE=1, where the pages capture themselves.
bool bridge_declares_native_capture();

// The opener's click handler: links meant for a new window (target "_blank",
// or Ctrl/Shift held) with a web, mail or phone address open in the desktop's
// handler for them instead of in the page.
std::string opener_script();

// What pages learn of their environment before any of their scripts runs:
// `window.__VORN_ENV__`, frozen, with `realtimeOrigin` (the realtime
// provider's scheme and host) and `glRenderer` (the display's real GL
// renderer name, or "").
std::string page_env_script(const std::string& realtime_origin, const std::string& gl_renderer);

}  // namespace vorn::shell
