#include "platform/linux/gtk_window_system.hpp"

#include "platform/linux/media_permission.hpp"
#include "platform/linux/own_page.hpp"
#include "platform/linux/print_to_file.hpp"
#include "platform/linux/script_message.hpp"
#include "support/log.hpp"
#include "support/paths.hpp"

#include <fmt/format.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>

namespace vorn::platform::linux_desktop {
namespace {

auto log() { return support::logger("vorn::platform"); }

void log_once(std::once_flag& flag, const char* text) {
    std::call_once(flag, [text] { log()->info("{}", text); });
}

std::once_flag g_panel_mapping_logged;
std::once_flag g_late_type_hint_logged;
std::once_flag g_late_visual_logged;
std::once_flag g_content_protection_logged;

// Script-message replies are answered later, possibly from a worker thread;
// this keeps what the answer needs alive until then.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

int logical(double value) { return static_cast<int>(std::lround(value)); }

Point physical(int x, int y, int scale) { return {x * scale, y * scale}; }
Size physical_size(int width, int height, int scale) { return {width * scale, height * scale}; }

Monitor monitor_info(GdkMonitor* monitor, int number) {
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    Monitor m;
    m.name = model != nullptr && *model != '\0' ? std::string(model) : "Unknown Monitor " + std::to_string(number);
    m.position = physical(geometry.x, geometry.y, scale);
    m.size = physical_size(geometry.width, geometry.height, scale);
    m.scale_factor = scale;
    m.work_position = physical(work.x, work.y, scale);
    m.work_size = physical_size(work.width, work.height, scale);
    return m;
}

std::optional<Monitor> describe(GdkDisplay* display, GdkMonitor* monitor) {
    if (monitor == nullptr) return std::nullopt;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        if (gdk_display_get_monitor(display, i) == monitor) return monitor_info(monitor, i);
    }
    return monitor_info(monitor, 0);
}

// A window the user may not resize is held at its size by equal minimum and
// maximum hints, which is what a fixed size means to the window manager too.
// GTK's own fixed mode sizes a window to its page's natural size, the laid-out
// page itself: such a window could grow but never shrink again.
void hold_size(GtkWindow* window, int width, int height) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// X servers and window managers take icons up to 256 pixels a side: GDK drops
// a larger one from _NET_WM_ICON without a word.
constexpr int k_max_icon_side = 256;

// A pixbuf of its own (the bytes are copied), scaled down to fit the largest
// side X takes. Null for an image whose size and bytes disagree.
GdkPixbuf* icon_pixbuf(const IconImage& icon) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4)
        return nullptr;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* full = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                icon.width * 4);
    g_bytes_unref(bytes);
    if (icon.width <= k_max_icon_side && icon.height <= k_max_icon_side) return full;
    const double ratio = std::min(static_cast<double>(k_max_icon_side) / icon.width,
                                  static_cast<double>(k_max_icon_side) / icon.height);
    const int width = std::max(1, static_cast<int>(std::lround(icon.width * ratio)));
    const int height = std::max(1, static_cast<int>(std::lround(icon.height * ratio)));
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, width, height, GDK_INTERP_HYPER);
    g_object_unref(full);
    return scaled;
}

// As icon_pixbuf, for an icon a caller handed over: one whose size and bytes
// disagree is refused.
GdkPixbuf* checked_icon_pixbuf(const IconImage& icon) {
    GdkPixbuf* pixbuf = icon_pixbuf(icon);
    if (pixbuf == nullptr) throw WindowError("the icon's size does not match its pixels");
    return pixbuf;
}

// The X server's time now: a present with it counts as the newest user
// request, which window managers with focus-stealing prevention (openbox) let
// through; the "current time" placeholder is refused by them.
guint32 present_time(GtkWidget* window) {
    GdkWindow* native = gtk_widget_get_window(window);
    if (native != nullptr && GDK_IS_X11_WINDOW(native)) return gdk_x11_get_server_time(native);
    return GDK_CURRENT_TIME;
}

void add_script(WebKitUserContentManager* content, const std::string& source) {
    if (source.empty()) return;
    // Document start in the top frame: it runs on every load, reloads included.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace

struct GtkWindowSystem::WebWindow {
    GtkWindowSystem* owner = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool resizable = true;
    // The time of the last button press on the page, for the window manager's
    // move: it refuses drags with a time it has not seen.
    guint32 last_press_time = GDK_CURRENT_TIME;
    // The frame's logical position as last placed or reported, to move the
    // attached children by the same amount.
    std::optional<std::pair<int, int>> position;
    std::optional<std::pair<int, int>> size;
    std::string parent;
    std::vector<std::string> children;
    // When the page's web process ended, for the reload limit.
    std::deque<std::chrono::steady_clock::time_point> crashes;
    GtkCssProvider* background = nullptr;
    bool skip_taskbar = false;  // as built: out of the taskbar even while the app is listed
    bool shares_process = false;  // its page runs in the web process the windows share

    ~WebWindow() {
        if (background != nullptr) g_object_unref(background);
        if (content != nullptr) g_object_unref(content);
    }
};

namespace {

// A page whose web process keeps ending is not reloaded forever: after this
// many reloads within the period, the window shows a short text instead.
constexpr std::size_t k_max_reloads = 3;
constexpr std::chrono::seconds k_reload_period{60};

constexpr const char* k_crashed_page =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
    "body{font:15px sans-serif;color:#ddd;background:#222;margin:0;display:flex;align-items:center;"
    "justify-content:center;height:100vh;text-align:center}</style></head><body><p data-view=\"page-crashed\">"
    "This window stopped working several times in a row.<br>Close it and open it again, or restart Vorn.</p>"
    "</body></html>";

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "exceeded its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return "was ended by the app";
    }
    return "ended";
}

// Turns off one of WebKit's named features, when this WebKit has it.
void disable_feature(WebKitSettings* settings, const char* identifier) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0) {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
            break;
        }
    }
    webkit_feature_list_unref(features);
}

}  // namespace

struct GtkWindowSystem::Callbacks {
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
        GBytes* bytes = g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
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
        std::string message = script_message_text(value);
        auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                         JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
        MainThread& main_thread = self->m_main_thread;
        // Exactly one answer per message: the first call wins, so the error
        // answered below when handling throws can never be a second one.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto answer = [pending, &main_thread, answered](std::string text) {
            if (answered->exchange(true)) return;
            main_thread.post([pending, text = std::move(text)] {
                JSCValue* result = jsc_value_new_string(pending->context, text.c_str());
                webkit_script_message_reply_return_value(pending->reply, result);
                g_object_unref(result);
                webkit_script_message_reply_unref(pending->reply);
                g_object_unref(pending->context);
                delete pending;
            });
        };
        auto fallback = answer;
        try {
            const char* uri = webkit_web_view_get_uri(window->view);
            const bool local = uri != nullptr && self->is_own_page(uri);
            self->m_host.on_message(window->label, local, std::move(message), std::move(answer));
        } catch (const std::exception& e) {
            log()->error("[bridge] message from {} failed: {}", window->label, e.what());
            fallback(R"({"err":"the message could not be handled"})");
        } catch (...) {
            log()->error("[bridge] message from {} failed", window->label);
            fallback(R"({"err":"the message could not be handled"})");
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
        // about:blank is no page of ours but may be loaded (the print frame, the error text).
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            page_origin(uri, self->m_host.scheme, self->m_host.dev_origin) != PageOrigin::foreign)
            return FALSE;
        webkit_policy_decision_ignore(decision);
        // A link the user followed leaves the app through the system opener, which
        // checks the scheme; anything else that would navigate away is refused.
        const bool user_link =
            webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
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

    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self_ptr) {
        auto* self = static_cast<GtkWindowSystem*>(self_ptr);
        MediaRequest media;
        if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
            auto* user_media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
            media.kind = MediaRequest::Kind::user_media;
            media.audio = webkit_user_media_permission_is_for_audio_device(user_media) != 0;
            media.video = webkit_user_media_permission_is_for_video_device(user_media) != 0;
            media.display = webkit_user_media_permission_is_for_display_device(user_media) != 0;
        } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
            media.kind = MediaRequest::Kind::device_info;
        }
        const char* uri = webkit_web_view_get_uri(view);
        const bool own = uri != nullptr && self->is_own_page(uri);
        if (allow_media_request(media, own)) {
            webkit_permission_request_allow(request);
        } else {
            webkit_permission_request_deny(request);
            log()->warn("[shell] permission request refused for {}", uri != nullptr ? uri : "(no page)");
        }
        return TRUE;
    }

    // Without this a window whose web process ended stays blank for good.
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer window_ptr) {
        auto* window = static_cast<WebWindow*>(window_ptr);
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
        const auto now = std::chrono::steady_clock::now();
        auto& crashes = window->crashes;
        while (!crashes.empty() && now - crashes.front() >= k_reload_period) crashes.pop_front();
        crashes.push_back(now);
        if (crashes.size() > k_max_reloads) {
            log()->error("[shell] the web process of {} {} again ({} times within {} s): showing an error page",
                         window->label, termination_reason(reason), crashes.size(), k_reload_period.count());
            webkit_web_view_load_html(view, k_crashed_page, nullptr);
            return;
        }
        log()->warn("[shell] the web process of {} {}: reloading its page", window->label,
                    termination_reason(reason));
        webkit_web_view_reload(view);
    }

    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer window_ptr) {
        static_cast<WebWindow*>(window_ptr)->last_press_time = event->time;
        return FALSE;
    }

    static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer window_ptr) {
        auto* window = static_cast<WebWindow*>(window_ptr);
        window->owner->emit({window->label, WindowEventKind::focus_changed, event->in != 0});
        return FALSE;
    }

    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer window_ptr) {
        auto* window = static_cast<WebWindow*>(window_ptr);
        GtkWindowSystem* self = window->owner;
        const std::string label = window->label;
        // The frame's position, in the terms gtk_window_move takes.
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
        const auto old_position = window->position;
        const auto old_size = window->size;
        const auto new_size = std::make_pair(event->width, event->height);
        window->position = std::make_pair(x, y);
        window->size = new_size;
        if (old_position && *old_position != *window->position) {
            // The user or the window manager moved the parent: keep the children's offsets.
            self->move_children(*window, x - old_position->first, y - old_position->second);
        }
        if (old_position != window->position) self->emit({label, WindowEventKind::moved});
        // A handler may have closed the window meanwhile.
        if (self->m_windows.count(label) != 0 && old_size != new_size) self->emit({label, WindowEventKind::resized});
        return FALSE;
    }

    static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer window_ptr) {
        auto* window = static_cast<WebWindow*>(window_ptr);
        GtkWindowSystem* self = window->owner;
        const std::string label = window->label;
        self->emit({label, WindowEventKind::close_requested});
        // The handler may have closed the window itself; the request never keeps it open.
        if (self->find(widget) != nullptr) gtk_widget_destroy(widget);
        return TRUE;
    }

    static void on_destroy(GtkWidget* widget, gpointer self_ptr) {
        auto* self = static_cast<GtkWindowSystem*>(self_ptr);
        WebWindow* window = self->find(widget);
        if (window == nullptr) return;
        const std::string label = window->label;
        // The content manager may outlive the view: no message may reach a freed window.
        g_signal_handlers_disconnect_by_data(window->content, window);
        g_signal_handlers_disconnect_by_data(window->view, window);
        if (!window->parent.empty()) {
            if (auto it = self->m_windows.find(window->parent); it != self->m_windows.end()) {
                auto& siblings = it->second->children;
                siblings.erase(std::remove(siblings.begin(), siblings.end(), label), siblings.end());
            }
        }
        for (const auto& child : window->children) {
            if (auto it = self->m_windows.find(child); it != self->m_windows.end()) it->second->parent.clear();
        }
        self->m_windows.erase(label);
        self->emit({label, WindowEventKind::destroyed});
    }
};

GtkWindowSystem::GtkWindowSystem(MainThread& main_thread) : m_main_thread(main_thread) {}

GtkWindowSystem::~GtkWindowSystem() {
    // Windows left at exit are not destroyed, but none of their signals may
    // reach this object or the app's handler once they are gone.
    m_handler = nullptr;
    for (auto& [label, w] : m_windows) {
        g_signal_handlers_disconnect_by_data(w->window, w.get());
        g_signal_handlers_disconnect_by_data(w->window, this);
        g_signal_handlers_disconnect_by_data(w->view, w.get());
        g_signal_handlers_disconnect_by_data(w->view, this);
        g_signal_handlers_disconnect_by_data(w->content, w.get());
    }
    if (m_app_icon != nullptr) g_object_unref(m_app_icon);
    if (m_default_icon != nullptr) g_object_unref(m_default_icon);
}

void GtkWindowSystem::install(WebHost host) {
    m_host = std::move(host);
    if (m_host.default_icon) {
        m_default_icon = icon_pixbuf(*m_host.default_icon);
        if (m_default_icon != nullptr) gtk_window_set_default_icon(m_default_icon);
    }
    auto data = support::app_data_dir() / "webkit";
    auto cache = support::app_cache_dir() / "webkit";
    // One data manager for every window, so localStorage and
    // BroadcastChannel are shared by all pages of the app.
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    m_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(m_context, m_host.scheme.c_str(), &Callbacks::on_scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, m_host.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, m_host.scheme.c_str());
}

void GtkWindowSystem::create(const WindowOptions& o) {
    assert_on_main_thread(m_main_thread, "WindowSystem::create");
    if (o.label.empty()) throw WindowError("a window needs a label");
    if (m_windows.count(o.label) != 0) throw WindowError("a window with label `" + o.label + "` already exists");
    if (m_context == nullptr) throw WindowError("the web host is not installed");

    auto w = std::make_unique<WebWindow>();
    w->owner = this;
    w->label = o.label;
    w->resizable = o.resizable;
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(w->window);
    gtk_window_set_title(window, o.title.c_str());
    gtk_window_set_decorated(window, o.decorations);
    gtk_window_set_keep_above(window, o.always_on_top);
    w->skip_taskbar = o.skip_taskbar;
    apply_taskbar_presence(*w);
    if (GdkPixbuf* icon = current_icon()) gtk_window_set_icon(window, icon);
    gtk_window_set_focus_on_map(window, o.focus);
    if (o.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (o.min_width || o.min_height) {
        GdkGeometry hints{};
        hints.min_width = logical(o.min_width.value_or(0.0));
        hints.min_height = logical(o.min_height.value_or(0.0));
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (o.transparent) {
        // The visual can only be chosen before the window is realized.
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window)))
            gtk_widget_set_visual(w->window, rgba);
        gtk_widget_set_app_paintable(w->window, TRUE);
    }
    if (o.content_protected) {
        log_once(g_content_protection_logged,
                 "[panel] content protection is not available on X11: windows stay visible to screen capture");
    }

    w->content = webkit_user_content_manager_new();
    if (m_host.page_script) add_script(w->content, m_host.page_script(o.label));
    add_script(w->content, o.init_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(w->content, "vorn", nullptr);
    g_signal_connect(w->content, "script-message-with-reply-received::vorn", G_CALLBACK(&Callbacks::on_script_message),
                     w.get());

    // The windows share one web process (a related view of any window already
    // in it); a window that captures in its page has a process of its own.
    WebKitWebView* related = nullptr;
    if (!o.own_web_process) {
        for (const auto& [_, other] : m_windows)
            if (other->shares_process) {
                related = other->view;
                break;
            }
    }
    w->shares_process = !o.own_web_process;
    // A related view takes its relative's web context.
    w->view = WEBKIT_WEB_VIEW(related != nullptr ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager",
                                                                w->content, "related-view", related, nullptr)
                                                 : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context,
                                                                "user-content-manager", w->content, nullptr));
    // The view holds the content manager; so do we, until the window is gone.
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    if (related != nullptr) {
        // A related view starts with its relative's settings: these are its own.
        settings = webkit_settings_new();
        webkit_web_view_set_settings(w->view, settings);
        g_object_unref(settings);
    }
    if (m_software_rendering && !o.own_web_process)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, m_host.console_to_stdout);
    webkit_settings_set_enable_developer_extras(settings, m_host.console_to_stdout);
    // The pages may capture the microphone themselves; what they may ask for
    // is decided in on_permission_request.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    // A floating panel may capture while another window has the focus.
    disable_feature(settings, "GetUserMediaRequiresFocus");
    if (o.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(w->view, &clear);
    }
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Callbacks::on_decide_policy), this);
    g_signal_connect(w->view, "permission-request", G_CALLBACK(&Callbacks::on_permission_request), this);
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(&Callbacks::on_button_press), w.get());
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&Callbacks::on_web_process_terminated), w.get());
    preset_print_to_file(w->view);

    const int width = logical(o.width), height = logical(o.height);
    gtk_window_set_default_size(window, width, height);
    if (!o.resizable) hold_size(window, width, height);
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    gtk_widget_show(GTK_WIDGET(w->view));
    g_signal_connect(w->window, "destroy", G_CALLBACK(&Callbacks::on_destroy), this);
    g_signal_connect(w->window, "delete-event", G_CALLBACK(&Callbacks::on_delete), w.get());
    g_signal_connect(w->window, "configure-event", G_CALLBACK(&Callbacks::on_configure), w.get());
    g_signal_connect(w->window, "focus-in-event", G_CALLBACK(&Callbacks::on_focus), w.get());
    g_signal_connect(w->window, "focus-out-event", G_CALLBACK(&Callbacks::on_focus), w.get());

    webkit_web_view_load_uri(w->view, page_uri(o.url).c_str());
    WebWindow& made = *w;
    m_windows.emplace(o.label, std::move(w));
    if (o.visible) {
        gtk_widget_show(made.window);
        // A window shown at once is one the user is to act on: in front, with the keyboard.
        if (o.focus) gtk_window_present_with_time(window, present_time(made.window));
    }
}

bool GtkWindowSystem::exists(const std::string& label) const {
    assert_on_main_thread(m_main_thread, "WindowSystem::exists");
    return m_windows.count(label) != 0;
}

std::vector<std::string> GtkWindowSystem::labels() const {
    assert_on_main_thread(m_main_thread, "WindowSystem::labels");
    std::vector<std::string> out;
    for (const auto& [label, _] : m_windows) out.push_back(label);
    return out;
}

std::vector<std::string> GtkWindowSystem::stacking_order() const {
    assert_on_main_thread(m_main_thread, "WindowSystem::stacking_order");
    std::vector<std::string> out;
    GList* stack = gdk_screen_get_window_stack(gdk_screen_get_default());
    for (GList* item = stack; item != nullptr; item = item->next) {
        auto* native = static_cast<GdkWindow*>(item->data);
        for (const auto& [label, w] : m_windows) {
            if (gtk_widget_get_window(w->window) == native) out.push_back(label);
        }
        g_object_unref(native);
    }
    g_list_free(stack);
    // Without a window manager there is no stack to read; the windows not in it
    // (hidden ones) come first.
    std::vector<std::string> rest;
    for (const auto& [label, _] : m_windows) {
        if (std::find(out.begin(), out.end(), label) == out.end()) rest.push_back(label);
    }
    rest.insert(rest.end(), out.begin(), out.end());
    return rest;
}

void GtkWindowSystem::show(const std::string& label) { show_placed(get(label)); }

// A window shown again goes back where it was placed or last seen. GTK keeps
// the place of its last configure request for a window mapped a second time
// (a move made while it was hidden is dropped), so the move is made again
// once the window is mapped.
void GtkWindowSystem::show_placed(WebWindow& w) {
    const bool was_mapped = gtk_widget_get_mapped(w.window);
    const auto place = w.position;
    GdkPixbuf* icon = current_icon();
    if (gtk_window_get_icon(GTK_WINDOW(w.window)) != icon) gtk_window_set_icon(GTK_WINDOW(w.window), icon);
    if (!was_mapped && place) gtk_window_move(GTK_WINDOW(w.window), place->first, place->second);
    gtk_widget_show(w.window);
    if (!was_mapped && place && gtk_widget_get_mapped(w.window))
        gtk_window_move(GTK_WINDOW(w.window), place->first, place->second);
}

void GtkWindowSystem::hide(const std::string& label) { gtk_widget_hide(get(label).window); }

// Shown, raised and given the keyboard, keep-above windows included.
void GtkWindowSystem::focus(const std::string& label) {
    WebWindow& w = get(label);
    show_placed(w);
    gtk_window_present_with_time(GTK_WINDOW(w.window), present_time(w.window));
}
// Destroying sends no delete event: a program close is not a close request.
void GtkWindowSystem::close(const std::string& label) { gtk_widget_destroy(get(label).window); }
bool GtkWindowSystem::is_visible(const std::string& label) const { return gtk_widget_get_visible(get(label).window); }

std::string GtkWindowSystem::title(const std::string& label) const {
    const char* t = gtk_window_get_title(GTK_WINDOW(get(label).window));
    return t != nullptr ? t : "";
}

void GtkWindowSystem::evaluate_script(const std::string& label, const std::string& script) {
    webkit_web_view_evaluate_javascript(get(label).view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

// A mapped window is asked of the X server; a hidden one reports where and
// how large GTK will map it (without a frame: the window manager adds that).
Point GtkWindowSystem::outer_position(const std::string& label) const {
    const WebWindow& w = get(label);
    const int scale = gtk_widget_get_scale_factor(w.window);
    if (gtk_widget_get_mapped(w.window)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gtk_widget_get_window(w.window), &frame);
        return physical(frame.x, frame.y, scale);
    }
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
    return physical(x, y, scale);
}

Size GtkWindowSystem::outer_size(const std::string& label) const {
    const WebWindow& w = get(label);
    const int scale = gtk_widget_get_scale_factor(w.window);
    if (gtk_widget_get_mapped(w.window)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gtk_widget_get_window(w.window), &frame);
        return physical_size(frame.width, frame.height, scale);
    }
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
    return physical_size(width, height, scale);
}

Point GtkWindowSystem::inner_position(const std::string& label) const {
    const WebWindow& w = get(label);
    if (!gtk_widget_get_mapped(w.window)) return outer_position(label);
    const int scale = gtk_widget_get_scale_factor(w.window);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(w.window), &x, &y);
    GtkAllocation page;
    gtk_widget_get_allocation(GTK_WIDGET(w.view), &page);
    return physical(x + page.x, y + page.y, scale);
}

Size GtkWindowSystem::inner_size(const std::string& label) const {
    const WebWindow& w = get(label);
    const int scale = gtk_widget_get_scale_factor(w.window);
    if (gtk_widget_get_mapped(w.window)) {
        GtkAllocation page;
        gtk_widget_get_allocation(GTK_WIDGET(w.view), &page);
        if (page.width > 1 && page.height > 1) return physical_size(page.width, page.height, scale);
    }
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
    return physical_size(width, height, scale);
}

double GtkWindowSystem::scale_factor(const std::string& label) const {
    return gtk_widget_get_scale_factor(get(label).window);
}

void GtkWindowSystem::move_children(WebWindow& window, int dx, int dy) {
    for (const auto& child : std::vector<std::string>(window.children)) {
        auto it = m_windows.find(child);
        if (it == m_windows.end()) continue;
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(it->second->window), &x, &y);
        move_to(*it->second, x + dx, y + dy);
    }
}

void GtkWindowSystem::move_to(WebWindow& window, int x, int y) {
    int old_x = 0, old_y = 0;
    if (window.position) {
        std::tie(old_x, old_y) = *window.position;
    } else {
        gtk_window_get_position(GTK_WINDOW(window.window), &old_x, &old_y);
    }
    // Recorded first, so the configure event of this move finds no change to
    // pass on to the children a second time.
    window.position = std::make_pair(x, y);
    gtk_window_move(GTK_WINDOW(window.window), x, y);
    if (x != old_x || y != old_y) move_children(window, x - old_x, y - old_y);
}

void GtkWindowSystem::set_position(const std::string& label, double x, double y) {
    move_to(get(label), logical(x), logical(y));
}

void GtkWindowSystem::set_physical_position(const std::string& label, int x, int y) {
    WebWindow& w = get(label);
    const int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
    move_to(w, x / scale, y / scale);
}

void GtkWindowSystem::set_size(const std::string& label, double width, double height) {
    WebWindow& w = get(label);
    const int lw = std::max(1, logical(width)), lh = std::max(1, logical(height));
    if (!w.resizable) hold_size(GTK_WINDOW(w.window), lw, lh);
    gtk_window_resize(GTK_WINDOW(w.window), lw, lh);
}

void GtkWindowSystem::center(const std::string& label) {
    WebWindow& w = get(label);
    GdkDisplay* display = gtk_widget_get_display(w.window);
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* native = gtk_widget_get_window(w.window))
        monitor = gdk_display_get_monitor_at_window(display, native);
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return;
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    const int scale = gtk_widget_get_scale_factor(w.window);
    const Size frame = outer_size(label);
    move_to(w, work.x + (work.width - frame.width / scale) / 2, work.y + (work.height - frame.height / scale) / 2);
}

std::optional<Monitor> GtkWindowSystem::current_monitor(const std::string& label) const {
    const WebWindow& w = get(label);
    GdkDisplay* display = gtk_widget_get_display(w.window);
    if (GdkWindow* native = gtk_widget_get_window(w.window))
        return describe(display, gdk_display_get_monitor_at_window(display, native));
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
    return describe(display, gdk_display_get_monitor_at_point(display, x, y));
}

std::optional<Monitor> GtkWindowSystem::primary_monitor() const {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    // X servers without a RandR primary output (Xvfb) have none: the first one stands in.
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    return describe(display, monitor);
}

std::vector<Monitor> GtkWindowSystem::monitors() const {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return out;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) out.push_back(monitor_info(gdk_display_get_monitor(display, i), i));
    return out;
}

void GtkWindowSystem::start_dragging(const std::string& label) {
    WebWindow& w = get(label);
    if (!gtk_widget_get_mapped(w.window)) throw WindowError("window is not shown: " + label);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w.window));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) throw WindowError("no pointer to drag " + label + " with");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(w.window), 1, x, y, w.last_press_time);
}

void GtkWindowSystem::attach_child(const std::string& parent, const std::string& child) {
    WebWindow& p = get(parent);
    WebWindow& c = get(child);
    for (const WebWindow* up = &p;;) {
        if (up == &c) throw WindowError("cannot attach " + child + " below itself");
        if (up->parent.empty()) break;
        up = &get(up->parent);
    }
    if (c.parent == parent) return;
    if (!c.parent.empty()) {
        auto& siblings = get(c.parent).children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
    }
    gtk_window_set_transient_for(GTK_WINDOW(c.window), GTK_WINDOW(p.window));
    c.parent = parent;
    p.children.push_back(child);
}

void GtkWindowSystem::detach_child(const std::string& parent, const std::string& child) {
    WebWindow& p = get(parent);
    WebWindow& c = get(child);
    if (c.parent != parent) return;
    gtk_window_set_transient_for(GTK_WINDOW(c.window), nullptr);
    c.parent.clear();
    p.children.erase(std::remove(p.children.begin(), p.children.end(), child), p.children.end());
}

void GtkWindowSystem::make_floating_panel(const std::string& label) {
    WebWindow& w = get(label);
    GtkWindow* window = GTK_WINDOW(w.window);
    static_assert(panel::k_style_mask_nonactivating == 128 && panel::k_level_screen_saver == 1000 &&
                  panel::k_collection_behavior == 273);
    log_once(g_panel_mapping_logged,
             "[panel] on X11 a floating panel is an undecorated utility window, kept above others and sticky on "
             "every workspace, in place of the macOS non-activating style, screen-saver level and all-Spaces "
             "collection behaviour");
    if (gtk_widget_get_mapped(w.window)) {
        // Unmapping to change the type would make the window blink; most
        // window managers read the type only when the window is mapped.
        log_once(g_late_type_hint_logged,
                 "[panel] a window became a panel after it was shown: the window manager may ignore its new type");
    }
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_stick(window);
    apply_taskbar_presence(w);
    // Panels take keyboard input (the Ask field, the notes editor) but do not
    // pull the focus when they appear.
    gtk_window_set_accept_focus(window, TRUE);
    gtk_window_set_focus_on_map(window, FALSE);
}

void GtkWindowSystem::make_transparent(const std::string& label) {
    WebWindow& w = get(label);
    GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w.window));
    if (!gtk_widget_get_realized(w.window)) {
        if (rgba != nullptr) gtk_widget_set_visual(w.window, rgba);
    } else if (rgba == nullptr || gtk_widget_get_visual(w.window) != rgba) {
        log_once(g_late_visual_logged,
                 "[panel] a window made transparent after it was realized keeps its opaque visual: only the page "
                 "background is cleared");
    }
    if (w.background != nullptr) {
        gtk_style_context_remove_provider(gtk_widget_get_style_context(w.window), GTK_STYLE_PROVIDER(w.background));
        g_object_unref(w.background);
        w.background = nullptr;
    }
    gtk_widget_set_app_paintable(w.window, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w.view, &clear);
    gtk_widget_queue_draw(w.window);
}

void GtkWindowSystem::set_solid_background(const std::string& label, double red, double green, double blue) {
    WebWindow& w = get(label);
    auto channel = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    const GdkRGBA colour{channel(red), channel(green), channel(blue), 1.0};
    webkit_web_view_set_background_color(w.view, &colour);
    auto byte = [](double v) { return static_cast<int>(std::lround(v * 255.0)); };
    const std::string css = fmt::format("window {{ background-color: rgb({},{},{}); background-image: none; }}",
                                        byte(colour.red), byte(colour.green), byte(colour.blue));
    if (w.background == nullptr) {
        w.background = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(w.window), GTK_STYLE_PROVIDER(w.background),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_css_provider_load_from_data(w.background, css.c_str(), static_cast<gssize>(css.size()), nullptr);
    gtk_widget_set_app_paintable(w.window, FALSE);
    gtk_widget_queue_draw(w.window);
}

void GtkWindowSystem::reapply_space_behavior(const std::string& label) {
    gtk_window_stick(GTK_WINDOW(get(label).window));
}

void GtkWindowSystem::set_ignore_cursor_events(const std::string& label, bool ignore) {
    WebWindow& w = get(label);
    // Through GTK rather than GDK: GTK sets the input shape again when it
    // realizes the window and would drop one set behind its back.
    if (ignore) {
        cairo_region_t* empty = cairo_region_create();
        gtk_widget_input_shape_combine_region(w.window, empty);
        cairo_region_destroy(empty);
    } else {
        gtk_widget_input_shape_combine_region(w.window, nullptr);
    }
}

void GtkWindowSystem::apply_taskbar_presence(WebWindow& w) const {
    const gboolean skip = !m_listed || w.skip_taskbar;
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w.window), skip);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(w.window), skip);
}

void GtkWindowSystem::set_taskbar_presence(bool listed) {
    if (!m_main_thread.is_current()) throw WindowError("the taskbar presence can only be set on the main thread");
    m_listed = listed;
    for (auto& [_, w] : m_windows) apply_taskbar_presence(*w);
}

GdkPixbuf* GtkWindowSystem::current_icon() const { return m_app_icon != nullptr ? m_app_icon : m_default_icon; }

void GtkWindowSystem::replace_app_icon(GdkPixbuf* next) {
    if (m_app_icon != nullptr) g_object_unref(m_app_icon);
    m_app_icon = next;
}

void GtkWindowSystem::set_app_icon(const std::optional<IconImage>& icon) {
    if (!m_main_thread.is_current()) throw WindowError("the window icon can only be set on the main thread");
    replace_app_icon(icon ? checked_icon_pixbuf(*icon) : nullptr);
    GdkPixbuf* shown = current_icon();
    if (shown != nullptr) gtk_window_set_default_icon(shown);
    for (auto& [_, w] : m_windows) gtk_window_set_icon(GTK_WINDOW(w->window), shown);
}

// The listening animation changes the icon 12.5 times a second: only the
// windows on screen take each frame, a hidden one the current frame when it
// is shown again.
void GtkWindowSystem::set_app_icon_frame(const IconImage& frame) {
    if (!m_main_thread.is_current()) throw WindowError("the window icon can only be set on the main thread");
    replace_app_icon(checked_icon_pixbuf(frame));
    for (auto& [_, w] : m_windows)
        if (gtk_widget_get_visible(w->window)) gtk_window_set_icon(GTK_WINDOW(w->window), m_app_icon);
}

void GtkWindowSystem::set_event_handler(std::function<void(const WindowEvent&)> handler) {
    m_handler = std::move(handler);
}

void GtkWindowSystem::emit(const WindowEvent& event) {
    if (!m_handler) return;
    try {
        m_handler(event);
    } catch (const std::exception& e) {
        log()->error("[windows] event handler for {} failed: {}", event.label, e.what());
    }
}

// Every call on a label comes through here.
GtkWindowSystem::WebWindow& GtkWindowSystem::get(const std::string& label) const {
    assert_on_main_thread(m_main_thread, "WindowSystem call on a window");
    auto it = m_windows.find(label);
    if (it == m_windows.end()) throw WindowError("window not found: " + label);
    return *it->second;
}

WebKitWebView* GtkWindowSystem::web_view(const std::string& label) const {
    auto it = m_windows.find(label);
    return it != m_windows.end() ? it->second->view : nullptr;
}

GtkWindowSystem::WebWindow* GtkWindowSystem::find(GtkWidget* window) const {
    for (const auto& [_, w] : m_windows) {
        if (w->window == window) return w.get();
    }
    return nullptr;
}

std::string GtkWindowSystem::page_uri(const std::string& url) const {
    if (url.find("://") != std::string::npos) return url;
    std::string path = url.empty() || url[0] != '/' ? "/" + url : url;
    if (!m_host.dev_origin.empty()) return m_host.dev_origin + path;
    return m_host.scheme + "://localhost" + path;
}

bool GtkWindowSystem::is_own_page(std::string_view uri) const {
    return page_origin(uri, m_host.scheme, m_host.dev_origin) == PageOrigin::own;
}

}  // namespace vorn::platform::linux_desktop
