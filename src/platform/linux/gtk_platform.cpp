#include "platform/linux/gtk_platform.hpp"

#include "platform/linux/secret_store_libsecret.hpp"
#include "platform/linux/single_instance_unix.hpp"
#include "platform/linux/system_opener.hpp"
#include "support/log.hpp"
#include "support/paths.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <map>
#include <thread>

namespace vorn::platform::linux_desktop {
namespace {

auto log() { return support::logger("vorn::platform"); }

class GtkMainThread final : public MainThread {
public:
    GtkMainThread() : m_owner(std::this_thread::get_id()) {}

    void post(std::function<void()> work) override {
        auto* heap = new std::function<void()>(std::move(work));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* fn = static_cast<std::function<void()>*>(data);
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

class GtkWindowSystem;

struct WebWindow {
    GtkWindowSystem* owner = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
};

// Script-message replies are answered later, possibly from a worker thread;
// this keeps what the answer needs alive until then.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

class GtkWindowSystem final : public WindowSystem {
public:
    GtkWindowSystem(MainThread& main_thread) : m_main_thread(main_thread) {}

    void install(WebHost host) {
        m_host = std::move(host);
        auto data = support::app_data_dir() / "webkit";
        auto cache = support::app_cache_dir() / "webkit";
        // One data manager for every window, so localStorage and
        // BroadcastChannel are shared by all pages of the app.
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        m_context = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
        webkit_web_context_register_uri_scheme(m_context, m_host.scheme.c_str(), &GtkWindowSystem::on_scheme_request,
                                               this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
        webkit_security_manager_register_uri_scheme_as_secure(security, m_host.scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, m_host.scheme.c_str());
    }

    void create(const WindowOptions& o) override {
        if (o.label.empty()) throw WindowError("a window needs a label");
        if (m_windows.count(o.label) != 0) throw WindowError("a window with label `" + o.label + "` already exists");
        if (m_context == nullptr) throw WindowError("the web host is not installed");

        auto w = std::make_unique<WebWindow>();
        w->owner = this;
        w->label = o.label;
        w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(w->window), o.title.c_str());
        gtk_window_set_decorated(GTK_WINDOW(w->window), o.decorations);
        gtk_window_set_keep_above(GTK_WINDOW(w->window), o.always_on_top);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w->window), o.skip_taskbar);
        gtk_window_set_focus_on_map(GTK_WINDOW(w->window), o.focus);
        if (o.center) gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER);
        if (o.transparent) {
            GdkScreen* screen = gtk_widget_get_screen(w->window);
            if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->window, rgba);
            gtk_widget_set_app_paintable(w->window, TRUE);
        }
        if (o.content_protected) warn_once_content_protection();

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        if (m_host.page_script) add_script(content, m_host.page_script(o.label));
        add_script(content, o.init_script);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "vorn", nullptr);
        g_signal_connect(content, "script-message-with-reply-received::vorn",
                         G_CALLBACK(&GtkWindowSystem::on_script_message), w.get());

        w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager",
                                               content, nullptr));
        g_object_unref(content);
        WebKitSettings* settings = webkit_web_view_get_settings(w->view);
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, m_host.console_to_stdout);
        webkit_settings_set_enable_developer_extras(settings, m_host.console_to_stdout);
        if (o.transparent) {
            GdkRGBA clear{0, 0, 0, 0};
            webkit_web_view_set_background_color(w->view, &clear);
        }
        g_signal_connect(w->view, "decide-policy", G_CALLBACK(&GtkWindowSystem::on_decide_policy), this);

        const int width = static_cast<int>(o.width), height = static_cast<int>(o.height);
        if (o.resizable) {
            gtk_window_set_default_size(GTK_WINDOW(w->window), width, height);
        } else {
            gtk_widget_set_size_request(GTK_WIDGET(w->view), width, height);
        }
        gtk_window_set_resizable(GTK_WINDOW(w->window), o.resizable);
        gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
        gtk_widget_show(GTK_WIDGET(w->view));
        g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkWindowSystem::on_destroy), this);

        webkit_web_view_load_uri(w->view, page_uri(o.url).c_str());
        if (o.visible) gtk_widget_show(w->window);
        m_windows.emplace(o.label, std::move(w));
    }

    bool exists(const std::string& label) const override { return m_windows.count(label) != 0; }

    std::vector<std::string> labels() const override {
        std::vector<std::string> out;
        for (const auto& [label, _] : m_windows) out.push_back(label);
        return out;
    }

    void show(const std::string& label) override { gtk_widget_show(get(label).window); }
    void hide(const std::string& label) override { gtk_widget_hide(get(label).window); }
    void focus(const std::string& label) override { gtk_window_present(GTK_WINDOW(get(label).window)); }
    void close(const std::string& label) override { gtk_widget_destroy(get(label).window); }

    void evaluate_script(const std::string& label, const std::string& script) override {
        webkit_web_view_evaluate_javascript(get(label).view, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    }

private:
    WebWindow& get(const std::string& label) const {
        auto it = m_windows.find(label);
        if (it == m_windows.end()) throw WindowError("window not found: " + label);
        return *it->second;
    }

    std::string page_uri(const std::string& url) const {
        if (url.find("://") != std::string::npos) return url;
        std::string path = url.empty() || url[0] != '/' ? "/" + url : url;
        if (!m_host.dev_origin.empty()) return m_host.dev_origin + path;
        return m_host.scheme + "://localhost" + path;
    }

    bool is_own_page(std::string_view uri) const {
        const std::string own = m_host.scheme + "://";
        if (uri.substr(0, own.size()) == own) return true;
        if (!m_host.dev_origin.empty() && uri.substr(0, m_host.dev_origin.size()) == m_host.dev_origin) {
            auto rest = uri.substr(m_host.dev_origin.size());
            return rest.empty() || rest[0] == '/';
        }
        return uri == "about:blank";
    }

    static void add_script(WebKitUserContentManager* content, const std::string& source) {
        if (source.empty()) return;
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    static void warn_once_content_protection() {
        static std::once_flag once;
        std::call_once(once, [] {
            log()->info("[panel] content protection is not available on X11: windows stay visible to screen capture");
        });
    }

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
        auto* self = static_cast<GtkWindowSystem*>(self_ptr);
        const char* path = webkit_uri_scheme_request_get_path(request);
        std::optional<WebResponse> response;
        try {
            response = self->m_host.serve(path != nullptr ? path : "/");
        } catch (const std::exception& e) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        if (!response) {
            GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path);
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        auto* body = new std::string(std::move(response->bytes));
        GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                                   [](gpointer p) { delete static_cast<std::string*>(p); }, body);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* reply =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        webkit_uri_scheme_response_set_content_type(reply, response->content_type.c_str());
        webkit_uri_scheme_response_set_status(reply, 200, "OK");
        webkit_uri_scheme_request_finish_with_response(request, reply);
        g_object_unref(reply);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer window_ptr) {
        auto* window = static_cast<WebWindow*>(window_ptr);
        GtkWindowSystem* self = window->owner;
        std::string message;
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            message = text;
            g_free(text);
        } else {
            char* json = jsc_value_to_json(value, 0);
            message = json != nullptr ? json : "null";
            g_free(json);
        }
        auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                         JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
        MainThread& main_thread = self->m_main_thread;
        auto answer = [pending, &main_thread](std::string text) {
            main_thread.post([pending, text = std::move(text)] {
                JSCValue* result = jsc_value_new_string(pending->context, text.c_str());
                webkit_script_message_reply_return_value(pending->reply, result);
                g_object_unref(result);
                webkit_script_message_reply_unref(pending->reply);
                g_object_unref(pending->context);
                delete pending;
            });
        };
        try {
            const char* uri = webkit_web_view_get_uri(window->view);
            const bool local = uri != nullptr && self->is_own_page(uri);
            self->m_host.on_message(window->label, local, std::move(message), std::move(answer));
        } catch (const std::exception& e) {
            log()->error("[bridge] message from {} failed: {}", window->label, e.what());
        }
        return TRUE;
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self_ptr) {
        auto* self = static_cast<GtkWindowSystem*>(self_ptr);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const std::string uri = webkit_uri_request_get_uri(request);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->is_own_page(uri)) return FALSE;
        webkit_policy_decision_ignore(decision);
        // A link the user followed leaves the app through the system opener, which
        // checks the scheme; anything else that would navigate away is refused.
        const bool user_link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                               type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        if (user_link && self->m_host.open_external) {
            try {
                self->m_host.open_external(uri);
            } catch (const std::exception& e) {
                log()->warn("[shell] refused to open {}: {}", uri, e.what());
            }
        } else {
            log()->warn("[shell] navigation away from the app refused: {}", uri);
        }
        return TRUE;
    }

    static void on_destroy(GtkWidget* widget, gpointer self_ptr) {
        auto* self = static_cast<GtkWindowSystem*>(self_ptr);
        for (auto it = self->m_windows.begin(); it != self->m_windows.end(); ++it) {
            if (it->second->window == widget) {
                self->m_windows.erase(it);
                break;
            }
        }
    }

    MainThread& m_main_thread;
    WebHost m_host;
    WebKitWebContext* m_context = nullptr;
    std::map<std::string, std::unique_ptr<WebWindow>> m_windows;
};

class GtkPlatform final : public Platform {
public:
    GtkPlatform(int& argc, char**& argv) : m_windows(m_main_thread) {
        // Window placement and keep-above need X11; Wayland sessions run us through XWayland.
        gdk_set_allowed_backends("x11");
        if (!gtk_init_check(&argc, &argv)) throw std::runtime_error("cannot open the X11 display");
    }

    MainThread& main_thread() override { return m_main_thread; }
    WindowSystem& windows() override { return m_windows; }
    Opener& opener() override { return m_opener; }
    SingleInstance& single_instance() override { return m_single_instance; }
    SecretStore& secrets() override { return m_secrets; }

    void install_web_host(WebHost host) override { m_windows.install(std::move(host)); }

    int run(std::function<void()> on_ready) override {
        auto quit_on_signal = +[](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        };
        g_unix_signal_add(SIGTERM, quit_on_signal, nullptr);
        g_unix_signal_add(SIGINT, quit_on_signal, nullptr);
        m_main_thread.post(std::move(on_ready));
        gtk_main();
        return 0;
    }

    void quit() override { gtk_main_quit(); }

private:
    GtkMainThread m_main_thread;
    GtkWindowSystem m_windows;
    SystemOpener m_opener;
    UnixSingleInstance m_single_instance{m_main_thread};
    LibsecretStore m_secrets;
};

}  // namespace

std::unique_ptr<Platform> make_gtk_platform(int& argc, char**& argv) {
    return std::make_unique<GtkPlatform>(argc, argv);
}

}  // namespace vorn::platform::linux_desktop
