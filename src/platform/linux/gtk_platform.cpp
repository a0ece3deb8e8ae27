/*
 * Wires the Linux desktop services into one Platform object driven by GTK's main loop. Work from
 * other threads enters through the posted-work queue and runs inside that loop, where window
 * events and the file chooser are handled too. Construction opens the X11 display, and
 * install_web_host must follow before windows can be created, because it settles software or
 * hardware drawing and sets up the web context. run then blocks until quit or a termination signal
 * ends the loop.
 */
#include "platform/linux/gtk_platform.hpp"

#include "platform/linux/gl_renderer_kind.hpp"
#include "platform/linux/gtk_window_system.hpp"
#include "platform/linux/keybinder_hotkeys.hpp"
#if VORN_PAGE_DRIVER
#include "platform/linux/page_driver.hpp"
#endif
#include "platform/linux/pulse_audio_input.hpp"
#include "platform/linux/secret_store_libsecret.hpp"
#include "platform/linux/single_instance_unix.hpp"
#include "platform/linux/system_opener.hpp"
#include "platform/linux/x11_cursor_control.hpp"
#include "platform/linux/x11_screen_source.hpp"
#include "support/log.hpp"

#include <epoxy/gl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <thread>

namespace vorn::platform::linux_desktop {
namespace {

auto log() { return support::logger("vorn::platform"); }

// Posting works from any thread, since GLib locks its default context. The work waits until the
// loop runs, even when posted from the owner thread itself.
class GtkMainThread final : public MainThread {
public:
    // The constructing thread counts as the main one, so this object has to be built on the thread
    // that later calls run.
    GtkMainThread() : m_owner(std::this_thread::get_id()) {}

    void post(std::function<void()> work) override {
        // GLib carries just a pointer, so the function moves to the heap. The destroy callback
        // below frees it once the source is removed, whether or not the work threw.
        auto* heap = new std::function<void()>(std::move(work));
        // Default priority puts posted work ahead of GTK's redraws, which run at a lower one; the
        // usual idle priority would let steady drawing delay it.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* fn = static_cast<std::function<void()>*>(data);
                // An exception must not unwind through GLib's C frames, so it stops here as a log
                // line and the loop goes on.
                try {
                    (*fn)();
                } catch (const std::exception& e) {
                    log()->error("[main-thread] posted work failed: {}", e.what());
                }
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    bool is_current() const override { return std::this_thread::get_id() == m_owner; }

private:
    std::thread::id m_owner;
};

// A pattern that matches the extension in any case: "pdf" becomes "*.[pP][dD][fF]".
std::string any_case_pattern(const std::string& extension) {
    // Digits and other plain characters stay as they are: "7z" becomes "*.7[zZ]".
    std::string pattern = "*.";
    for (unsigned char c : extension) {
        if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(g_ascii_tolower(c));
            pattern += static_cast<char>(g_ascii_toupper(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[') {
            // A glob character is bracketed to stand for itself: "a*" gives "*.[aA][*]", which
            // does not match "ab".
            pattern += '[';
            pattern += static_cast<char>(c);
            pattern += ']';
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

// The desktop's own file chooser (a portal's where one runs), modal until the user chooses.
class GtkDialogs final : public Dialogs {
public:
    explicit GtkDialogs(GtkWindowSystem& windows) : m_windows(windows) {}

    std::optional<std::vector<std::string>> open_files(const OpenFileRequest& request) override {
        // Over the calling window: our windows are kept above others, and a
        // dialog without a parent could open behind them.
        GtkWindow* parent = nullptr;
        // An empty or unknown label yields no view, and the dialog then opens without a parent
        // instead of failing.
        if (WebKitWebView* view = request.parent.empty() ? nullptr : m_windows.web_view(request.parent)) {
            GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
            if (GTK_IS_WINDOW(top)) parent = GTK_WINDOW(top);
        }
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            request.title.empty() ? "Open" : request.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open",
            "_Cancel");
        if (parent != nullptr) gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_select_multiple(files, request.multiple);
        gtk_file_chooser_set_local_only(files, TRUE);
        for (const FileFilter& f : request.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const auto& extension : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
            gtk_file_chooser_add_filter(files, filter);  // takes the filter
        }
        // Stays empty on cancel, so callers can tell that from an accepted choice.
        std::optional<std::vector<std::string>> chosen;
        // This spins a nested loop: posted work and window events still run while the call waits,
        // so state may have changed when it returns.
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
            chosen.emplace();
            // The caller owns both the list and each name in it, hence the separate frees after
            // copying.
            GSList* names = gtk_file_chooser_get_filenames(files);
            for (GSList* item = names; item != nullptr; item = item->next) {
                chosen->emplace_back(static_cast<const char*>(item->data));
                g_free(item->data);
            }
            g_slist_free(names);
        }
        g_object_unref(chooser);
        return chosen;
    }

private:
    GtkWindowSystem& m_windows;
};

class GtkPlatform final : public Platform {
public:
    // The members are constructed before this body, thus before GTK is initialised; their
    // constructors cannot count on an open display.
    GtkPlatform(int& argc, char**& argv) : m_windows(m_main_thread) {
        // Window placement and keep-above need X11; Wayland sessions run us through XWayland.
        gdk_set_allowed_backends("x11");
        // The check variant reports a missing display instead of ending the process. GTK removes
        // the options it recognises from argc and argv.
        if (!gtk_init_check(&argc, &argv)) throw std::runtime_error("cannot open the X11 display");
    }

    MainThread& main_thread() override { return m_main_thread; }
    WindowSystem& windows() override { return m_windows; }
    Opener& opener() override { return m_opener; }
    SingleInstance& single_instance() override { return m_single_instance; }
    SecretStore& secrets() override { return m_secrets; }
    AudioInput& audio_input() override { return m_audio_input; }
    GlobalHotkeys& global_hotkeys() override { return *m_hotkeys; }
    CursorControl& cursor() override { return m_cursor; }
    ScreenSource& screens() override { return m_screens; }
    Dialogs& dialogs() override { return m_dialogs; }

    void install_web_host(WebHost host) override {
        const bool software = is_software_renderer(gl_renderer());
        // WebKit's DMA-BUF renderer brings down a web process that draws two
        // pages without GL; the pages then go through shared memory instead.
        // Set before the first web process starts; a user's own choice stays.
        if (software) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
        // Window creation reads this flag for each new view and fails until install has run, so
        // setting it first covers every window.
        m_windows.set_software_rendering(software);
        m_windows.install(std::move(host));
    }

    // A GL context on a realized, never shown window of its own; asked once.
    std::string gl_renderer() override {
        // A failed query is remembered as well: the empty name is stored, and is_software_renderer
        // takes it for software drawing.
        if (m_gl_renderer) return *m_gl_renderer;
        std::string name;
        GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_set_default_size(GTK_WINDOW(window), 1, 1);
        // Realizing creates the native window that the GL context needs, without putting it on
        // screen.
        gtk_widget_realize(window);
        GError* error = nullptr;
        GdkGLContext* context = gdk_window_create_gl_context(gtk_widget_get_window(window), &error);
        if (context != nullptr && gdk_gl_context_realize(context, &error)) {
            gdk_gl_context_make_current(context);
            // glGetString needs a current context and may return null. The text belongs to GL, so
            // it is copied before the context is released.
            if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) name = text;
            gdk_gl_context_clear_current();
        }
        if (error != nullptr) {
            log()->warn("[shell] no GL renderer name: {}", error->message);
            g_error_free(error);
        }
        if (context != nullptr) g_object_unref(context);
        gtk_widget_destroy(window);
        m_gl_renderer = name;
        return name;
    }

    int run(std::function<void()> on_ready) override {
#if VORN_PAGE_DRIVER
        // Test builds: only the instance that runs its loop listens, so a
        // second launch hands over as it does without the driver.
        std::unique_ptr<PageDriver> driver;
        try {
            driver = page_driver_from_env(m_windows);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vorn: %s\n", e.what());
            return 1;
        }
#endif
        // The plus turns the lambda into the plain function pointer GLib expects. It is called
        // from the loop, not in signal context, so calling GTK here is allowed.
        auto quit_on_signal = +[](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        };
        g_unix_signal_add(SIGTERM, quit_on_signal, nullptr);
        g_unix_signal_add(SIGINT, quit_on_signal, nullptr);
        // Queued rather than called, so on_ready runs once the loop is going and may itself call
        // quit.
        m_main_thread.post(std::move(on_ready));
        gtk_main();
        return 0;
    }

    void quit() override { gtk_main_quit(); }

    // Returns only on failure. On success the process image is replaced under the same process id,
    // and no destructors run.
    bool replace_process(const std::filesystem::path& program, const std::vector<std::string>& args) override {
        std::vector<char*> argv;
        std::string name = program.string();
        argv.push_back(name.data());
        // The first argument gives way to the program path: {"vorn", "--a"} with /opt/vorn runs as
        // {"/opt/vorn", "--a"}. The argv pointers refer into name and rest, so neither may change
        // before execv.
        std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
        for (auto& a : rest) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(name.c_str(), argv.data());
        std::fprintf(stderr, "vorn: cannot restart %s: %s\n", name.c_str(), std::strerror(errno));
        return false;
    }

private:
    // Declared first because m_windows and m_single_instance are built from it; reverse
    // destruction keeps it alive until they are gone.
    GtkMainThread m_main_thread;
    GtkWindowSystem m_windows;
    SystemOpener m_opener;
    UnixSingleInstance m_single_instance{m_main_thread};
    LibsecretStore m_secrets;
    PulseAudioInput m_audio_input;
    std::unique_ptr<GlobalHotkeys> m_hotkeys = make_keybinder_hotkeys();
    X11CursorControl m_cursor;
    X11ScreenSource m_screens;
    GtkDialogs m_dialogs{m_windows};
    // No value means not asked yet; an empty string means asked without getting a name.
    std::optional<std::string> m_gl_renderer;
};

}  // namespace

std::unique_ptr<Platform> make_gtk_platform(int& argc, char**& argv) {
    return std::make_unique<GtkPlatform>(argc, argv);
}

}  // namespace vorn::platform::linux_desktop
