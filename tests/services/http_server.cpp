/*
 * Runs a loopback HTTP server that plays scripted replies, faults included, on Asio coroutines. An
 * accept loop starts one coroutine per connection, which parses a request, turns it into a plain
 * record, calls the handler and writes what the returned reply asks for, looping while the
 * connection may be kept. An upgrade request leaves that loop for good and its socket passes to
 * the realtime side. One io_context, shared by the worker threads, drives it all, so the handler
 * can be running for several connections at once. The hooks are set before the threads start and
 * are only read after that.
 */
#include "services/http_server.hpp"

#include "services/realtime_socket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace vorn::test_services {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
// Errors come back as the first tuple element instead of being thrown, so a lost connection is an
// ordinary branch in the coroutines.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

constexpr std::size_t k_threads = 4;
// Large uploads (documents, audio) must reach the handler whole.
constexpr std::uint64_t k_body_limit = 256u * 1024 * 1024;
constexpr std::uint32_t k_header_limit = 1024 * 1024;

// Header names are lowercased here, so lookups on a record must use lowercase names. A repeated
// header stays as separate entries in arrival order.
RecordedRequest to_record(const bhttp::request<bhttp::string_body>& req) {
    RecordedRequest r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    // "/a?b=1" gives "/a"; without a '?', find returns npos and substr keeps the whole target.
    r.path = r.target.substr(0, r.target.find('?'));
    for (const auto& field : req) {
        std::string name(field.name_string());
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        r.headers.emplace_back(std::move(name), std::string(field.value()));
    }
    r.body = req.body();
    return r;
}

template <class Message>
void apply_head(Message& res, const Reply& reply, bool keep_alive) {
    res.result(static_cast<unsigned>(reply.status));
    // insert appends rather than replaces, so a reply can carry the same header twice, such as two
    // cookies.
    for (const auto& [name, value] : reply.headers) res.insert(name, value);
    res.keep_alive(keep_alive);
}

asio::awaitable<void> pause(std::chrono::milliseconds d) {
    if (d.count() <= 0) co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(use_tuple);
}

// Reads and throws away until the peer goes: the request gets no answer, and
// the coroutine ends when the client gives up or the server stops.
asio::awaitable<void> stall(tcp::socket& socket) {
    char sink[4096];
    for (;;) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(sink), use_tuple);
        if (ec) co_return;
    }
}

// Notes, once, that the first byte of the body is going out now.
void note_first_body_byte(const Reply& reply) {
    if (!reply.first_body_byte_sent) return;
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    // The exchange succeeds only while the stored value is still 0, so later chunks leave the
    // first time in place.
    std::int64_t unset = 0;
    reply.first_body_byte_sent->compare_exchange_strong(unset, now);
}

// False when the connection cannot go on.
asio::awaitable<bool> write_reply(tcp::socket& socket, const Reply& reply, bool keep_alive) {
    // Three forms: no chunks sends one plain response, chunks with a content_length go out as raw
    // bytes under that length, and other chunks use chunked encoding. stall_body and truncate
    // matter only in the last form.
    if (reply.chunks.empty()) {
        bhttp::response<bhttp::string_body> res;
        apply_head(res, reply, keep_alive);
        res.body() = reply.body;
        res.prepare_payload();
        if (!reply.body.empty()) note_first_body_byte(reply);  // the head and the body go out in one write
        auto [ec, n] = co_await bhttp::async_write(socket, res, use_tuple);
        co_return !ec;
    }
    bhttp::response<bhttp::empty_body> res;
    apply_head(res, reply, keep_alive);
    if (reply.content_length) {
        res.content_length(*reply.content_length);
        // The serializer is used for the header alone; the body bytes are written by hand below,
        // each after its own delay.
        bhttp::response_serializer<bhttp::empty_body> head(res);
        if (auto [ec, n] = co_await bhttp::async_write_header(socket, head, use_tuple); ec) co_return false;
        std::uint64_t sent = 0;
        for (const auto& [delay, data] : reply.chunks) {
            co_await pause(delay);
            if (!data.empty()) note_first_body_byte(reply);
            if (auto [ec, n] = co_await asio::async_write(socket, asio::buffer(data), use_tuple); ec) co_return false;
            sent += data.size();
        }
        // The declared length may differ from what was sent. With 10 declared and 6 sent the
        // result is false, so the caller ends the connection and the client sees a short body.
        co_return sent == *reply.content_length;
    }
    res.chunked(true);
    bhttp::response_serializer<bhttp::empty_body> head(res);
    if (auto [ec, n] = co_await bhttp::async_write_header(socket, head, use_tuple); ec) co_return false;
    for (const auto& [delay, data] : reply.chunks) {
        co_await pause(delay);
        if (data.empty()) continue;  // an empty chunk would end the body
        note_first_body_byte(reply);
        if (auto [ec, n] = co_await asio::async_write(socket, bhttp::make_chunk(asio::buffer(data)), use_tuple); ec)
            co_return false;
    }
    // Tested before truncate, so a reply with both set stalls after its last chunk instead of
    // closing.
    if (reply.stall_body) {
        co_await stall(socket);
        co_return false;
    }
    if (reply.truncate) co_return false;  // the caller closes: the body never ends properly
    auto [ec, n] = co_await asio::async_write(socket, bhttp::make_chunk_last(), use_tuple);
    co_return !ec;
}

struct Hooks {
    HttpServer::Handler handler;
    RealtimeStandIn* realtime = nullptr;
    HttpServer::Observer on_upgrade;
};

asio::awaitable<void> serve(tcp::socket socket, const Hooks& hooks) {
    const auto& handler = hooks.handler;
    // Lives across requests, because a read can take in the start of the next pipelined request.
    beast::flat_buffer buffer;
    std::optional<RecordedRequest> upgrade;
    for (;;) {
        // A parser handles a single message, so each request needs a new one; the limits must be
        // set before reading.
        bhttp::request_parser<bhttp::string_body> parser;
        parser.body_limit(k_body_limit);
        parser.header_limit(k_header_limit);
        if (auto [ec, n] = co_await bhttp::async_read(socket, buffer, parser, use_tuple); ec) co_return;
        const auto& req = parser.get();
        const bool keep_alive = req.keep_alive();
        // Tested before the handler is called, so the handler does not see upgrade requests.
        if (is_websocket_upgrade(to_record(req))) {
            upgrade = to_record(req);
            break;
        }

        Reply reply;
        try {
            // Runs on an io thread: a handler that blocks holds up one of the k_threads workers. A
            // std::exception from it becomes a 500 with its message.
            reply = handler(to_record(req));
        } catch (const std::exception& e) {
            reply = Reply::json(500, {{"code", "TEST_SERVICES_ERROR"}, {"message", e.what()}});
        }
        // The delay comes first, so it also postpones a drop or a stall.
        co_await pause(reply.delay);
        if (reply.drop) {
            beast::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
            co_return;
        }
        if (reply.stall) {
            co_await stall(socket);
            co_return;
        }
        // The reply is written before keep_alive is looked at. Only the sending side is shut down,
        // so bytes already written still reach the client, followed by the end of the stream.
        if (!co_await write_reply(socket, reply, keep_alive) || !keep_alive) {
            beast::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_send, ignored);
            co_return;
        }
    }
    // The connection leaves HTTP: the realtime stand-in takes the socket and
    // whatever was read past the request.
    if (hooks.on_upgrade) hooks.on_upgrade(*upgrade);
    std::string leftover = beast::buffers_to_string(buffer.data());
    co_await serve_realtime(*hooks.realtime, *upgrade, socket, leftover);
}

}  // namespace

// Member order matters: destruction runs upwards, so the acceptor goes before its io_context, and
// the context, with the suspended coroutines it holds, goes before the hooks they refer to.
struct HttpServer::Impl {
    Hooks hooks;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::vector<std::thread> threads;

    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
            // Only a cancelled accept or a closed acceptor ends the loop; after other errors it
            // tries again.
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
            if (ec) continue;
            // Without this, small chunks could be held back and merged, which would blur the
            // scripted delays. A failure here is ignored.
            socket.set_option(tcp::no_delay(true), ec);
            asio::co_spawn(io, serve(std::move(socket), hooks), asio::detached);
        }
    }
};

HttpServer::HttpServer(Handler handler, RealtimeStandIn& realtime, Observer on_upgrade)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->hooks = {std::move(handler), &realtime, std::move(on_upgrade)};
    // Port 0 lets the system pick a free port, which port() reads back from the bound acceptor.
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    m_impl->acceptor.open(endpoint.protocol());
    m_impl->acceptor.set_option(tcp::acceptor::reuse_address(true));
    m_impl->acceptor.bind(endpoint);
    m_impl->acceptor.listen(asio::socket_base::max_listen_connections);
    // Spawned before the threads start, since run() returns at once when the context has no work.
    asio::co_spawn(m_impl->io, m_impl->accept_loop(), asio::detached);
    for (std::size_t i = 0; i < k_threads; ++i) m_impl->threads.emplace_back([impl = m_impl.get()] { impl->io.run(); });
}

HttpServer::~HttpServer() {
    // Stopping drops every suspended connection coroutine when the context is
    // destroyed, which closes its socket: stalled clients see the end at once.
    m_impl->io.stop();
    // The threads run inside the context that m_impl owns, so they must be finished before it is
    // destroyed.
    for (auto& t : m_impl->threads) t.join();
}

unsigned short HttpServer::port() const { return m_impl->acceptor.local_endpoint().port(); }

}  // namespace vorn::test_services
