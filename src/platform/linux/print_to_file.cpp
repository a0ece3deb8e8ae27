/*
 * Makes a web view's print dialog start out as a PDF print to a proposed file.
 * preset_print_to_file connects on_print, which fills in the settings of each print operation
 * before the dialog opens and connects on_finished to it. That handler reads the file really
 * chosen and stores its folder, which proposed_path uses for the next print. The handlers share no
 * state in memory, just the small folder file.
 */
#include "platform/linux/print_to_file.hpp"

#include "platform/linux/print_file_name.hpp"
#include "support/paths.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vorn::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

fs::path folder_memory_file() { return support::app_data_dir() / "print_folder"; }

fs::path proposed_path(WebKitWebView* view) {
#if VORN_PAGE_DRIVER
    // In builds with the page driver the variable names the whole output path; title and
    // remembered folder are then not looked at.
    const char* preset = std::getenv(k_print_to_env);
    if (preset != nullptr && *preset != '\0') return preset;
#endif
    // Null when the page has no title, and the documents folder may be null as well; both become
    // empty values, which proposed_pdf_path replaces with its own defaults.
    const char* title = webkit_web_view_get_title(view);
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    return proposed_pdf_path(title != nullptr ? title : "", folder_memory_file(),
                             documents != nullptr ? fs::path(documents) : fs::path(), g_get_home_dir());
}

// The dialog's settings replace the preset ones once the user confirms; the
// output file is read back from them when printing is done.
void on_finished(WebKitPrintOperation* operation, gpointer) {
    GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation);
    const char* uri = settings != nullptr ? gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI) : nullptr;
    if (uri == nullptr) return;
    // Null for a URI that is not a local file; there is no folder to remember then.
    gchar* file = g_filename_from_uri(uri, nullptr, nullptr);
    if (file == nullptr) return;
    remember_print_folder(folder_memory_file(), file);
    g_free(file);
}

gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer) {
    const std::string path = proposed_path(view).string();
    GError* error = nullptr;
    // Fails for a path that is not absolute, which a preset from the environment can be. The
    // dialog then opens without the preset.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) {
        g_warning("%s is not a usable file path: %s", path.c_str(), error != nullptr ? error->message : "?");
        g_clear_error(&error);
        return FALSE;
    }
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    webkit_print_operation_set_print_settings(operation, settings);
    // The operation keeps its own reference to the settings, so ours can go.
    g_object_unref(settings);
    g_free(uri);
    // Connected to this one operation, so the handler goes away with it and needs no
    // disconnecting.
    g_signal_connect(operation, "finished", G_CALLBACK(&on_finished), nullptr);
    // The default handler still runs: it opens the dialog for the printing frame.
    return FALSE;
}

}  // namespace

void preset_print_to_file(WebKitWebView* view) { g_signal_connect(view, "print", G_CALLBACK(&on_print), nullptr); }

}  // namespace vorn::platform::linux_desktop
