/*
 * Serves scripts to the app's pages over a Unix socket, all through asynchronous GLib calls. The
 * service hands each accepted client to on_incoming, which makes a Connection that then runs in a
 * circle: read_next, on_line, handle, on_result, send, on_written and read_next again. One
 * operation is pending on a connection at a time, and that operation's callback holds the only
 * pointer to it, so the connection deletes itself when a read or a write ends it. PageDriver
 * itself owns just the listening side and the socket file.
 */
#include "platform/linux/page_driver.hpp"

#include "platform/linux/gtk_window_system.hpp"
#include "support/log.hpp"
#include "support/strict_json.hpp"

#include <gio/gio.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vorn::platform::linux_desktop {
namespace {

using nlohmann::json;

auto log() { return support::logger("vorn::page-driver"); }

std::string answer_line(const json& answer) {
    // Without indentation the dump has no line breaks, and those inside strings are escaped, so an
    // answer is one line. Bytes that are not UTF-8 are replaced, where the default handler would
    // throw.
    return answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string failure_line(const std::string& text) { return answer_line(json{{"err", text}}); }

// One client: its lines are read one at a time, and the next is read only
// once the answer to the last one is written, so answers come in order and a
// client that stops reading stops being served.
struct Connection {
    GtkWindowSystem* windows = nullptr;
    GSocketConnection* socket = nullptr;
    GDataInputStream* input = nullptr;
    // The line being written. The asynchronous write does not copy its buffer, so the text has to
    // stay unchanged here until on_written runs.
    std::string answer;

    ~Connection() {
        if (input != nullptr) g_object_unref(input);
        if (socket != nullptr) {
            g_io_stream_close(G_IO_STREAM(socket), nullptr, nullptr);
            g_object_unref(socket);
        }
    }

    void read_next() {
        g_data_input_stream_read_line_async(input, G_PRIORITY_DEFAULT, nullptr, &Connection::on_line, this);
    }

    // Must be called once for each line read: on_written starts the next read, so a second call
    // would overwrite `answer` during a write, and a missing one would leave the client waiting
    // for good.
    void send(std::string line) {
        answer = std::move(line);
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(socket));
        g_output_stream_write_all_async(out, answer.data(), answer.size(), G_PRIORITY_DEFAULT, nullptr,
                                        &Connection::on_written, this);
    }

    // Each path ends in one send: at once for a bad request or an unknown window, otherwise from
    // on_result when the script has settled.
    void handle(const char* line, gsize length) {
        json request;
        try {
            request = support::parse_strict_json(std::string_view(line, length));
        } catch (const std::exception& e) {
            send(failure_line(std::string("invalid request: ") + e.what()));
            return;
        }
        if (!request.is_object() || !request.contains("window") || !request["window"].is_string() ||
            !request.contains("js") || !request["js"].is_string()) {
            send(failure_line(R"(invalid request: expected {"window": label, "js": body})"));
            return;
        }
        const std::string label = request["window"].get<std::string>();
        WebKitWebView* view = windows->web_view(label);
        if (view == nullptr) {
            send(failure_line("no window " + label));
            return;
        }
        const std::string body = request["js"].get<std::string>();
        // The text is the body of a function, not an expression: "return 1 + 1;" is answered with
        // {"ok":2}, while "1 + 1" returns undefined and is answered with {"ok":null}.
        webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                       nullptr, nullptr, nullptr, &Connection::on_result, this);
    }

    static std::string result_line(JSCValue* value) {
        // Tested first because undefined has no JSON form; a script that returns nothing is a
        // success.
        if (jsc_value_is_undefined(value)) return answer_line(json{{"ok", nullptr}});
        char* text = jsc_value_to_json(value, 0);
        if (text == nullptr) {
            // JSON.stringify gives nothing for a function or a symbol, and throws for a cycle.
            JSCContext* context = jsc_value_get_context(value);
            if (JSCException* exception = jsc_context_get_exception(context)) {
                // Copied before the clear, as the message belongs to the exception. Clearing keeps
                // the exception from being taken for that of a later request in the same page
                // context.
                std::string why = jsc_exception_get_message(exception);
                jsc_context_clear_exception(context);
                return failure_line("the result is not JSON: " + why);
            }
            return answer_line(json{{"ok", nullptr}});
        }
        std::string line;
        // Parsed again so that the value is nested in the answer and not quoted: the text [1,2]
        // becomes {"ok":[1,2]}. The exception is caught here so that `text` is still freed.
        try {
            line = answer_line(json{{"ok", json::parse(text)}});
        } catch (const std::exception& e) {
            line = failure_line(std::string("the result is not JSON: ") + e.what());
        }
        g_free(text);
        return line;
    }

    static void on_line(GObject* source, GAsyncResult* result, gpointer self_ptr) {
        auto* self = static_cast<Connection*>(self_ptr);
        GError* error = nullptr;
        gsize length = 0;
        char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, &error);
        // A plain end of the stream gives no line and no error, so the error is tested before it
        // is logged.
        if (line == nullptr) {
            // The client closed its side, or sent bytes that are not UTF-8.
            if (error != nullptr) {
                log()->debug("[page-driver] connection ended: {}", error->message);
                g_error_free(error);
            }
            // Nothing is pending on the connection here, so no later callback can reach it.
            delete self;
            return;
        }
        // An exception must not pass through GLib's C frames that called this; it becomes the
        // answer instead, which also keeps the connection going.
        try {
            self->handle(line, length);
        } catch (const std::exception& e) {
            self->send(failure_line(e.what()));
        }
        g_free(line);
    }

    static void on_result(GObject* source, GAsyncResult* result, gpointer self_ptr) {
        auto* self = static_cast<Connection*>(self_ptr);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::string line;
        if (value == nullptr) {
            // A script that throws or is rejected is an ordinary answer: the error's message goes
            // to the client, and the connection goes on to its next line.
            line = failure_line(error != nullptr && error->message != nullptr ? error->message : "script failed");
            if (error != nullptr) g_error_free(error);
        } else {
            try {
                line = result_line(value);
            } catch (const std::exception& e) {
                line = failure_line(e.what());
            }
            g_object_unref(value);
        }
        self->send(std::move(line));
    }

    static void on_written(GObject* source, GAsyncResult* result, gpointer self_ptr) {
        auto* self = static_cast<Connection*>(self_ptr);
        GError* error = nullptr;
        if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &error)) {
            log()->debug("[page-driver] answer not delivered: {}", error != nullptr ? error->message : "");
            if (error != nullptr) g_error_free(error);
            // The client can no longer be answered, so the connection ends here instead of reading
            // on.
            delete self;
            return;
        }
        self->read_next();
    }
};

// Binds and listens on a fresh socket file, readable and writable by its owner only.
int listen_on(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating zero must both fit, hence >=: with the 108 bytes Linux has for
    // sun_path, 107 is the longest path.
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        throw std::runtime_error("the page driver's socket path is empty or too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    struct stat existing{};
    // lstat does not follow links, so a dangling symbolic link counts as existing too.
    if (lstat(path.c_str(), &existing) == 0)
        throw std::runtime_error("the page driver's socket path exists already: " + path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("cannot make the page driver's socket: ") + std::strerror(errno));
    // bind never replaces a file: a path made meanwhile makes it fail.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // Saved at once, because close may change errno. The file is not removed here: when bind
        // fails, whatever is at the path was not made by this call.
        const int why = errno;
        close(fd);
        throw std::runtime_error("cannot bind the page driver's socket " + path + ": " + std::strerror(why));
    }
    // Nobody can connect before listen(), so the mode is set before anyone could.
    if (chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || listen(fd, 16) != 0) {
        const int why = errno;
        close(fd);
        // From here on the file is ours, since bind made it, and leaving it would make the next
        // start fail on the lstat above.
        unlink(path.c_str());
        throw std::runtime_error("cannot listen on the page driver's socket " + path + ": " + std::strerror(why));
    }
    return fd;
}

}  // namespace

struct PageDriver::Impl {
    // Borrowed. Connections take its address as well, so the window system must outlive the driver
    // and the connections it accepted.
    GtkWindowSystem& windows;
    std::string path;
    GSocketService* service = nullptr;

    static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self_ptr) {
        auto* self = static_cast<Impl*>(self_ptr);
        GError* error = nullptr;
        GCredentials* peer = g_socket_get_credentials(g_socket_connection_get_socket(connection), &error);
        // Credentials that cannot be read count as another user, so the client is refused.
        const bool same_user = peer != nullptr && g_credentials_get_unix_user(peer, nullptr) == getuid();
        if (peer != nullptr) g_object_unref(peer);
        if (error != nullptr) g_error_free(error);
        if (!same_user) {
            log()->warn("[page-driver] refused a client running as another user");
            return TRUE;  // the connection is closed when the service drops it
        }
        // Owned by its own callbacks from here on; no list of connections is kept.
        auto* c = new Connection;
        c->windows = &self->windows;
        // The service drops its reference after this handler returns, so the connection takes its
        // own.
        c->socket = G_SOCKET_CONNECTION(g_object_ref(connection));
        c->input = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
        g_data_input_stream_set_newline_type(c->input, G_DATA_STREAM_NEWLINE_TYPE_LF);
        c->read_next();
        return TRUE;
    }
};

PageDriver::PageDriver(GtkWindowSystem& windows, std::string path)
    : m_impl(std::make_unique<Impl>(Impl{windows, std::move(path)})) {
    // The destructor does not run when a constructor throws, so each failure below removes the
    // socket file and releases what was made up to that point.
    const int fd = listen_on(m_impl->path);
    GError* error = nullptr;
    GSocket* socket = g_socket_new_from_fd(fd, &error);
    if (socket == nullptr) {
        // On success the GSocket takes over the descriptor; on failure it is still ours to close.
        close(fd);
        unlink(m_impl->path.c_str());
        std::string why = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
        throw std::runtime_error("cannot use the page driver's socket: " + why);
    }
    m_impl->service = g_socket_service_new();
    const bool added = g_socket_listener_add_socket(G_SOCKET_LISTENER(m_impl->service), socket, nullptr, &error);
    // The listener holds its own reference when the call succeeded. When it failed, this was the
    // last one and the descriptor is closed with it.
    g_object_unref(socket);
    if (!added) {
        std::string why = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
        g_object_unref(m_impl->service);
        unlink(m_impl->path.c_str());
        throw std::runtime_error("cannot listen on the page driver's socket: " + why);
    }
    // Connected before the service starts, so that no client is accepted without a handler.
    g_signal_connect(m_impl->service, "incoming", G_CALLBACK(&Impl::on_incoming), m_impl.get());
    g_socket_service_start(m_impl->service);
    log()->info("[page-driver] listening on {}", m_impl->path);
}

PageDriver::~PageDriver() {
    g_socket_service_stop(m_impl->service);
    g_socket_listener_close(G_SOCKET_LISTENER(m_impl->service));
    // The handler's data is m_impl, which is freed right after this body, while another holder of
    // the service could keep it alive longer.
    g_signal_handlers_disconnect_by_data(m_impl->service, m_impl.get());
    g_object_unref(m_impl->service);
    unlink(m_impl->path.c_str());
}

const std::string& PageDriver::path() const { return m_impl->path; }

std::unique_ptr<PageDriver> page_driver_from_env(GtkWindowSystem& windows) {
    const char* path = std::getenv(k_page_driver_socket_env);
    if (path == nullptr || *path == '\0') return nullptr;
    return std::make_unique<PageDriver>(windows, path);
}

}  // namespace vorn::platform::linux_desktop
