/*
 * Opens client WebSocket connections over TCP or TLS and carries messages between socket and
 * application. Connecting checks the URL and header values, resolves and connects, does the TLS
 * handshake for wss, then the upgrade, and only then starts the reading loop. That loop runs on
 * the connection's strand and fills a bounded channel, from which read() takes messages. Sends run
 * on the same strand under a timer; one that runs out of time drops the socket, which also ends
 * the loop. The end of the stream passes through the channel as an error code and is remembered
 * for later reads.
 */
#include "support/websocket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace vorn::support::websocket {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
// Errors come back as the first element of a tuple instead of being thrown, so each caller decides
// what an error means.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
// Bounds the messages waiting for read(). Once it is full, the loop stops reading the socket until
// the application catches up.
constexpr std::size_t k_queue = 256;
// Covers the TCP connect, and for wss the TLS handshake together with it; the upgrade has the
// websocket stream's own timeout.
constexpr auto k_connect_limit = std::chrono::seconds(30);

// Refusing control characters keeps CR and LF out, which would end the header line and begin
// another.
bool valid_header_value(std::string_view value) {
    for (const unsigned char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    return true;
}

// Compares without regard to case. The casts are needed because std::tolower is undefined for
// negative char values.
bool lower_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

using Incoming = asio::experimental::concurrent_channel<void(error_code, Message)>;

// The parts shared by plain and TLS connections; `Stream` is the websocket stream.
template <class Stream>
class ConnectionImpl final : public Connection, public std::enable_shared_from_this<ConnectionImpl<Stream>> {
public:
    // The first strand runs this object's coroutines and channel; the remaining arguments build
    // the stream: a strand for plain, a strand and a TLS context for wss.
    template <class... Args>
    ConnectionImpl(asio::strand<asio::any_io_executor> strand, Args&&... args)
        : m_strand(strand), m_ws(std::forward<Args>(args)...), m_incoming(strand, k_queue) {}

    Stream& stream() { return m_ws; }
    asio::strand<asio::any_io_executor>& strand() { return m_strand; }

    // Reports control frames beside the data messages, then reads until the end.
    void start_reading() {
        // Beast calls this during a read, where nothing can be awaited, hence try_send: with a
        // full queue the report of the control frame is left out.
        m_ws.control_callback([this](ws::frame_type kind, beast::string_view payload) {
            Message m;
            m.kind = kind == ws::frame_type::ping ? Kind::ping : kind == ws::frame_type::pong ? Kind::pong : Kind::close;
            m.data = std::string(payload);
            m_incoming.try_send(error_code{}, std::move(m));
        });
        // Nothing waits for the detached loop; its outcome reaches the application through the
        // channel. It holds a shared pointer, so the connection stays alive until reading ends,
        // even if the caller lets go of it.
        asio::co_spawn(m_strand, pump(this->shared_from_this()), asio::detached);
    }

    asio::awaitable<std::optional<Message>> read() override {
        // The loop sends the end just once, so a receive after it would wait for a message that
        // never comes. The remembered end is answered instead.
        if (auto end = ended()) {
            if (*end) throw WebSocketError(end->message());
            co_return std::nullopt;
        }
        auto [ec, message] = co_await m_incoming.async_receive(use_tuple);
        if (!ec) co_return std::move(message);
        const bool clean =
            ec == asio::error::eof || ec == ws::error::closed || ec == asio::experimental::error::channel_closed;
        {
            // The end is the last message: later reads answer it again.
            std::lock_guard lock(m_end_mutex);
            m_end = clean ? error_code{} : ec;
        }
        if (clean) co_return std::nullopt;
        throw WebSocketError(ec.message());
    }

    asio::awaitable<void> send(Message message, std::chrono::milliseconds limit) override {
        // The message moves into the task, so its bytes last until the write is done. An exception
        // from the task reaches the caller through this await, on the caller's own executor.
        auto task = asio::co_spawn(m_strand, send_task(this->shared_from_this(), std::move(message), limit),
                                   asio::use_awaitable);
        co_await std::move(task);
    }

    bool send_timed_out() const override { return m_send_timed_out; }

    void abort() override {
        // Runs at once when already on the strand and is queued otherwise, so the socket may still
        // be open when abort() returns. The captured pointer keeps the connection alive until
        // then.
        asio::dispatch(m_strand, [self = this->shared_from_this()] { self->drop(); });
    }

private:
    static asio::awaitable<void> pump(std::shared_ptr<ConnectionImpl> self) {
        beast::flat_buffer buffer;
        for (;;) {
            auto [ec, n] = co_await self->m_ws.async_read(buffer, use_tuple);
            if (ec) {
                // Our own close takes over the read of the peer's answer and
                // cuts the pending read short: that is the end too.
                const bool ended = ec == ws::error::closed || ec == asio::error::eof ||
                                   ec == beast::http::error::end_of_stream ||
                                   (self->m_close_sent && ec == asio::error::operation_aborted);
                // Named: g++ 12 destroys a temporary inside a co_await expression twice.
                Message none;
                // Each kind of clean end becomes eof, which read() turns into an empty result;
                // other errors keep their code and are thrown there.
                const error_code why = ended ? error_code(asio::error::eof) : ec;
                // The end goes behind what is still queued; closing the
                // channel instead would drop every message not yet read.
                co_await self->m_incoming.async_send(why, std::move(none), use_tuple);
                co_return;
            }
            Message m;
            // got_text() describes the message just read, so it is asked before the next read
            // begins.
            m.kind = self->m_ws.got_text() ? Kind::text : Kind::binary;
            m.data = beast::buffers_to_string(buffer.data());
            // Without this the next message would be appended to the bytes of this one.
            buffer.consume(buffer.size());
            // Waits while the queue is full, which holds back the peer through TCP rather than
            // letting memory grow.
            auto [sent] = co_await self->m_incoming.async_send(error_code{}, std::move(m), use_tuple);
            if (sent) co_return;
        }
    }

    static asio::awaitable<void> send_task(std::shared_ptr<ConnectionImpl> self, Message message,
                                           std::chrono::milliseconds limit) {
        co_await self->send_on_strand(message, limit);
    }

    // Data sends must not overlap: the strand is free for others while a write is suspended, and
    // Beast allows one pending write at a time. The caller awaits one send before starting the
    // next.
    asio::awaitable<void> send_on_strand(const Message& message, std::chrono::milliseconds limit) {
        // The timer's handler may already be queued when the send finishes, so
        // it looks at `done` rather than trusting cancel().
        struct Watch {
            bool done = false;
            bool timed_out = false;
        };
        // Shared with the timer's handler, which can run after this coroutine's frame is gone.
        auto watch = std::make_shared<Watch>();
        asio::steady_timer timer(m_strand, limit);
        timer.async_wait([self = this->shared_from_this(), watch](error_code ec) {
            if (ec || watch->done) return;
            watch->timed_out = true;
            self->m_send_timed_out = true;  // before the drop, so readers learn why
            self->drop();
        });
        error_code ec;
        switch (message.kind) {
            case Kind::text:
            case Kind::binary: {
                // Sets the frame type for the write that follows, so it has to come first.
                m_ws.text(message.kind == Kind::text);
                auto [e, n] = co_await m_ws.async_write(asio::buffer(message.data), use_tuple);
                ec = e;
                break;
            }
            case Kind::ping: {
                auto [e] = co_await m_ws.async_ping(ws::ping_data(message.data.c_str()), use_tuple);
                ec = e;
                break;
            }
            case Kind::pong: {
                auto [e] = co_await m_ws.async_pong(ws::ping_data(message.data.c_str()), use_tuple);
                ec = e;
                break;
            }
            case Kind::close: {
                // Set before the close starts, because the loop's read can be cut short while the
                // close is still waiting, and it looks at this flag to tell a clean end from a
                // failure.
                m_close_sent = true;
                auto [e] = co_await m_ws.async_close(ws::close_reason{}, use_tuple);
                // With a read pending, the reader takes the peer's answering close
                // and the close operation itself reports being cut short.
                if (e != asio::error::operation_aborted && e != ws::error::closed) ec = e;
                break;
            }
        }
        watch->done = true;
        timer.cancel();
        // Checked before `ec`: dropping the socket makes the pending operation fail too, and that
        // error would hide the timeout.
        if (watch->timed_out) throw SendTimeout();
        if (ec) throw WebSocketError(ec.message());
    }

    // Must run on the strand, like other socket work. Errors are ignored because the socket may
    // already be closed, and no closing handshake is attempted.
    void drop() {
        error_code ignored;
        auto& socket = beast::get_lowest_layer(m_ws).socket();
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    asio::strand<asio::any_io_executor> m_strand;
    bool m_close_sent = false;  // on the strand
    // Written on the strand but read by send_timed_out() from whichever thread calls it.
    std::atomic<bool> m_send_timed_out{false};
    Stream m_ws;
    Incoming m_incoming;
    std::optional<error_code> ended() {
        // read() runs on its caller's executor, not on the strand, so the strand does not protect
        // `m_end`.
        std::lock_guard lock(m_end_mutex);
        return m_end;
    }
    std::mutex m_end_mutex;
    std::optional<error_code> m_end;  // once read: none for a clean end, else the failure
};

using PlainStream = ws::stream<beast::tcp_stream>;
using TlsStream = ws::stream<beast::ssl_stream<beast::tcp_stream>>;

ws::stream_base::decorator headers_decorator(Headers headers) {
    return ws::stream_base::decorator([headers = std::move(headers)](ws::request_type& req) {
        // set() replaces a field of the same name, so of two headers with equal names the later
        // one is sent.
        for (const auto& [name, value] : headers) req.set(name, value);
    });
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// host[:port], [IPv6]:port; user info is refused, not taken for the host.
void read_authority(std::string_view authority, bool tls, Endpoint& e) {
    if (authority.find('@') != std::string_view::npos)
        throw WebSocketError("invalid URL: user info (user@host) is not supported");
    std::string_view port;
    if (authority.starts_with("[")) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) throw WebSocketError("invalid URL: unclosed [ in the host");
        // For "[::1]:8080" the bracket closes at 4, so the host is the 3 characters "::1" and
        // ":8080" is left for the port.
        e.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') throw WebSocketError("invalid URL: unexpected text after the host");
            port = after.substr(1);
            if (port.empty()) throw WebSocketError("invalid URL: empty port");
        }
        if (e.host.empty() || e.host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            throw WebSocketError("invalid URL: invalid IPv6 address");
    } else {
        const auto colon = authority.find(':');
        // In "::1:8080" nothing tells where the address ends and the port begins, so a second
        // colon is refused.
        if (colon != std::string_view::npos && authority.find(':', colon + 1) != std::string_view::npos)
            throw WebSocketError("invalid URL: an IPv6 address must be in brackets");
        e.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) throw WebSocketError("invalid URL: empty port");
        }
    }
    if (e.host.empty()) throw WebSocketError("invalid URL: no host");
    // Still empty only when the URL named no port; a colon with nothing after it was refused
    // above.
    if (port.empty()) {
        e.port = tls ? "443" : "80";
        return;
    }
    // Digits and length are tested first, so std::stoul cannot throw: at most 99999 reaches the
    // range check.
    if (!all_digits(port) || port.size() > 5 || std::stoul(std::string(port)) == 0 ||
        std::stoul(std::string(port)) > 65535)
        throw WebSocketError("invalid URL: invalid port");
    e.port = std::string(port);
}

template <class Impl>
asio::awaitable<void> handshake(Impl& impl, const Endpoint& endpoint, Headers headers) {
    auto& ws_stream = impl.stream();
    ws_stream.set_option(ws::stream_base::timeout::suggested(beast::role_type::client));
    ws_stream.set_option(headers_decorator(std::move(headers)));
    // An IPv6 address goes back into its brackets in the Host header.
    const std::string name = endpoint.host.find(':') != std::string::npos ? "[" + endpoint.host + "]" : endpoint.host;
    // The default port is left out of the Host header: "::1" with port 8080 gives "[::1]:8080",
    // and a wss host on 443 gives the bare host.
    const std::string host = endpoint.port == (endpoint.tls ? "443" : "80") ? name : name + ":" + endpoint.port;
    auto [ec] = co_await ws_stream.async_handshake(host, endpoint.target, use_tuple);
    if (ec) throw WebSocketError(ec.message());
}

}  // namespace

Endpoint parse_url(std::string_view url) {
    Endpoint e;
    std::string_view rest;
    if (url.starts_with("wss://")) {
        rest = url.substr(6);
    } else if (url.starts_with("ws://")) {
        e.tls = false;
        rest = url.substr(5);
    } else {
        throw WebSocketError("invalid URL: unsupported scheme");
    }
    const auto slash = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, slash);
    if (authority.empty()) throw WebSocketError("invalid URL: no host");
    read_authority(authority, e.tls, e);
    e.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (e.target.front() == '?') e.target.insert(0, "/");
    return e;
}

bool plain_allowed(const Endpoint& endpoint) {
    if (endpoint.tls) return true;
    const char* dev = std::getenv("VORN_REALTIME_URL_DEV");
    if (dev == nullptr || *dev == '\0') return false;
    try {
        const Endpoint allowed = parse_url(dev);
        // Only the host is compared, so the development host may be reached on another port. A wss
        // value in the variable allows no plain connection.
        return !allowed.tls && lower_equal(allowed.host, endpoint.host);
    } catch (const WebSocketError&) {
        // A malformed value allows nothing, instead of surfacing as an error about the URL being
        // connected to.
        return false;
    }
}

asio::awaitable<std::shared_ptr<Connection>> Connection::connect(asio::any_io_executor executor, std::string url,
                                                                 Headers headers) {
    const Endpoint endpoint = parse_url(url);
    if (!plain_allowed(endpoint)) throw WebSocketError("plain ws:// is only allowed to the development host");
    for (const auto& [name, value] : headers)
        if (!valid_header_value(value)) throw InvalidHeaderValue();

    auto strand = asio::make_strand(executor);
    tcp::resolver resolver(strand);
    auto [rec, results] = co_await resolver.async_resolve(endpoint.host, endpoint.port, use_tuple);
    if (rec) throw WebSocketError(rec.message());

    if (!endpoint.tls) {
        auto impl = std::make_shared<ConnectionImpl<PlainStream>>(strand, strand);
        auto& lowest = beast::get_lowest_layer(impl->stream());
        lowest.expires_after(k_connect_limit);
        auto [cec, ep] = co_await lowest.async_connect(results, use_tuple);
        if (cec) throw WebSocketError(cec.message());
        // The websocket stream keeps its own timeouts from here on; the connect limit left running
        // would cut off the open connection.
        lowest.expires_never();
        lowest.socket().set_option(tcp::no_delay(true));
        co_await handshake(*impl, endpoint, std::move(headers));
        impl->start_reading();
        co_return impl;
    }

    // The context lives as long as the stream that uses it.
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    context->set_default_verify_paths();
    context->set_verify_mode(asio::ssl::verify_peer);
    // The deleter holds the context, so it is released only after the stream has been destroyed.
    auto impl = std::shared_ptr<ConnectionImpl<TlsStream>>(
        new ConnectionImpl<TlsStream>(strand, strand, *context), [context](ConnectionImpl<TlsStream>* p) { delete p; });
    auto& tls = impl->stream().next_layer();
    // Peer verification alone checks the certificate chain; this also requires the certificate to
    // be issued for the host. It must be set before the TLS handshake, as must the server name
    // below.
    tls.set_verify_callback(asio::ssl::host_name_verification(endpoint.host));
    if (!SSL_set_tlsext_host_name(tls.native_handle(), endpoint.host.c_str()))
        throw WebSocketError("could not set the TLS server name");
    auto& lowest = beast::get_lowest_layer(impl->stream());
    lowest.expires_after(k_connect_limit);
    auto [cec, ep] = co_await lowest.async_connect(results, use_tuple);
    if (cec) throw WebSocketError(cec.message());
    auto [hec] = co_await tls.async_handshake(asio::ssl::stream_base::client, use_tuple);
    if (hec) throw WebSocketError(hec.message());
    lowest.expires_never();
    co_await handshake(*impl, endpoint, std::move(headers));
    impl->start_reading();
    co_return impl;
}

}  // namespace vorn::support::websocket
