#include "platform/linux/print_to_file.hpp"

#include <cstdlib>
#include <string>

namespace vorn::platform::linux_desktop {
namespace {

gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer) {
    const char* path = std::getenv(k_print_to_env);
    if (path == nullptr || *path == '\0') return FALSE;
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path, nullptr, &error);
    if (uri == nullptr) {
        g_warning("%s is not a usable file path: %s", k_print_to_env, error != nullptr ? error->message : "?");
        g_clear_error(&error);
        return FALSE;
    }
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    webkit_print_operation_set_print_settings(operation, settings);
    g_object_unref(settings);
    g_free(uri);
    // The default handler still runs: it opens the dialog for the printing frame.
    return FALSE;
}

}  // namespace

void preset_print_to_file(WebKitWebView* view) { g_signal_connect(view, "print", G_CALLBACK(&on_print), nullptr); }

}  // namespace vorn::platform::linux_desktop
