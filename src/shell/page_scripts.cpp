/*
 * Builds the JavaScript that is injected into pages: the message bridge, the handler for links to
 * new windows and the environment values. The functions just return text, and C++ values enter it
 * as JSON or as a fixed true or false. JSON dumping throws on invalid UTF-8, so labels and
 * environment values must be valid UTF-8.
 */
#include "shell/page_scripts.hpp"

#include "core/native_capture.hpp"

#include <nlohmann/json.hpp>

namespace vorn::shell {

bool bridge_declares_native_capture() { return native_capture_declared(); }

// A second run in the same window returns early and keeps the first api object. deliver() reads
// api.onEvent at the time of the call, so a page can set its handler later, but an event that
// arrives before that is dropped. A handler that throws is logged to the console and does not
// break the delivery.
std::string bridge_script(const std::string& label, bool native_capture) {
    // The label is informational for the page; the core never trusts it and
    // identifies a caller by the web view that delivered its message.
    return "(function(){\n"
           "  if (window.__VORN__) return;\n"
           "  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vorn;\n"
           "  var api = {\n"
           "    label: " + nlohmann::json(label).dump() + ",\n"
           "    nativeCapture: " + std::string(native_capture ? "true" : "false") + ",\n"
           "    onEvent: null,\n"
           "    post: function (message) {\n"
           "      if (!handler) return Promise.reject('native bridge unavailable');\n"
           "      return handler.postMessage(String(message));\n"
           "    },\n"
           "    deliver: function (json) {\n"
           "      if (typeof api.onEvent === 'function') {\n"
           "        try { api.onEvent(json); } catch (e) { console.error(e); }\n"
           "      }\n"
           "    }\n"
           "  };\n"
           "  Object.defineProperty(window, '__VORN__', { value: api, writable: false, configurable: false });\n"
           "})();\n";
}

// A click that a page handler has already cancelled is left alone. The default action is prevented
// only after the scheme check, so a link with another scheme keeps its normal behaviour.
std::string opener_script() {
    return R"JS((function(){
  var allowed = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = typeof e.composedPath === 'function' ? e.composedPath() : [e.target];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (el && el.tagName && (el.tagName === 'A' || el.tagName === 'AREA') && el.href) { link = el; break; }
    }
    if (!link) return;
    if (!(link.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(link.href, window.location.href); } catch (_) { return; }
    if (allowed.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    // A new-window request leaves the page through the shell's navigation
    // policy, which hands allowed schemes to the system opener.
    window.open(url.href, '_blank', 'noopener');
  });
})();
)JS";
}

std::string page_env_script(const std::string& realtime_origin, const std::string& gl_renderer) {
    // Dumped as JSON: no text of either value can end the script early.
    const nlohmann::json env = {{"realtimeOrigin", realtime_origin}, {"glRenderer", gl_renderer}};
    // The property settings fix the binding and the freeze fixes its members; either alone would
    // leave the other changeable. Defining the property again with a new object would throw, so
    // this must run once per window object.
    return "Object.defineProperty(window, '__VORN_ENV__', { value: Object.freeze(" + env.dump() +
           "), writable: false, configurable: false });\n";
}

}  // namespace vorn::shell
