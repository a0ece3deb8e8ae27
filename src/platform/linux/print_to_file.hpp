#pragma once

#include <webkit2/webkit2.h>

namespace vorn::platform::linux_desktop {

// A page's print request (a frame's print()) opens the GTK dialog on the
// "Print to File" printer in PDF, proposing the page's title as the file name
// (the page sets its title to the printed document's while it prints) in the
// folder last printed to, else the documents folder, else home. When the
// dialog has written a file, its folder is remembered in the app data folder.
// The default handler still opens the dialog for the printing frame.
void preset_print_to_file(WebKitWebView* view);

// Builds with tests only: VORN_E2E_PRINT_TO=<file> proposes that file instead.
inline constexpr const char* k_print_to_env = "VORN_E2E_PRINT_TO";

}  // namespace vorn::platform::linux_desktop
