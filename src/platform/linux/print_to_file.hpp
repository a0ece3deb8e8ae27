#pragma once

#include <webkit2/webkit2.h>

namespace vorn::platform::linux_desktop {

// Builds with tests only. With VORN_E2E_PRINT_TO=<file>, a page's print
// request (a frame's print()) presets the GTK dialog to the "Print to File"
// printer, PDF format and that output file, then lets the default handler open
// the dialog for that frame as usual; the test confirms it. Without the
// variable nothing changes.
inline constexpr const char* k_print_to_env = "VORN_E2E_PRINT_TO";

void preset_print_to_file(WebKitWebView* view);

}  // namespace vorn::platform::linux_desktop
