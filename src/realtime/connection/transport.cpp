/*
 * Runs one realtime connection as four coroutines. A writer empties the outgoing channel, a reader
 * and a ticker produce events, and the socket task takes the events of all three from one channel
 * and decides when the connection ends. The first reason found ends its loop; it then stops the
 * writer, closes the event channel, settles the session record and aborts the socket. The record
 * is changed only while it still belongs to this connection's sender, so a replaced connection
 * cannot disturb its successor. Shared pointers keep the socket and channels alive until the last
 * coroutine lets go.
 */
#include "realtime/connection/transport.hpp"

#include "account/backend.hpp"
#include "core/app.hpp"
#include "realtime/connection/session_stop.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "usage_outbox/outbox_store.hpp"
#include "usage_outbox/usage_outbox.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <variant>

namespace vorn::realtime {
namespace {

namespace asio = boost::asio;
namespace ws = support::websocket;
using error_code = boost::system::error_code;
// Errors come back as the first tuple element instead of being thrown, hence the `auto [ec]` at
// the calls.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

auto transport_log() { return support::logger("vorn::realtime::transport"); }

// What the socket task waits for, whichever comes first.
struct ReadEvent {
    std::optional<ws::Message> message;  // none: the stream ended
    std::string error;                   // a failed read
};
struct WriterEnded {
    std::optional<std::string> reason;  // none: it failed
};
struct Tick {};
using Event = std::variant<ReadEvent, WriterEnded, Tick>;
using EventChannel = asio::experimental::concurrent_channel<void(error_code, Event)>;

asio::awaitable<void> read_into(std::shared_ptr<ws::Connection> socket, std::shared_ptr<EventChannel> events) {
    for (;;) {
        ReadEvent event;
        try {
            event.message = co_await socket->read();
        } catch (const std::exception& e) {
            event.error = e.what();
        }
        const bool last = !event.message || !event.error.empty();
        Event wrapped = std::move(event);
        // Waits while the event channel is full, so a slow socket task also holds back reading.
        // The end of the stream or a failed read is passed on as the last event before the loop
        // ends.
        auto [ec] = co_await events->async_send(error_code{}, std::move(wrapped), use_tuple);
        if (ec || last) co_return;
    }
}

asio::awaitable<void> tick_into(std::shared_ptr<EventChannel> events, std::chrono::milliseconds every) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_after(every);
        auto [wait_ec] = co_await timer.async_wait(use_tuple);
        // The timer knows nothing of the connection's end, so the ticker finds the closed channel
        // at its next tick and returns then.
        if (wait_ec || !events->is_open()) co_return;
        Event tick = Tick{};
        auto [ec] = co_await events->async_send(error_code{}, std::move(tick), use_tuple);
        if (ec) co_return;
    }
}

// What end_connection takes out of the record under the lock, so that killing the helper and
// storing the usage happen after the lock is released.
struct Taken {
    bool current = false;
    bool capture_failed = false;
    std::shared_ptr<support::ChildProcess> process;
    std::optional<std::string> reservation;
    std::uint64_t total = 0;
};

// The end of the connection with reason `reason`.
void end_connection(App& app, RealtimeState& state, const WriterSender& own, const std::string& reason) {
    Taken taken;
    try {
        taken = state.session.with([&](RealtimeSession& s) {
            Taken t;
            // A record that now has another writer, or none, is left untouched, and `current`
            // stays false.
            if (!s.is_current(own)) return t;
            t.current = true;
            s.active = s.paused = s.answer_started = s.response_in_flight = false;
            settle_session_requests(s.requests);
            s.writer.reset();
            t.capture_failed = s.capture_failed;
            // The helper and the reservation are moved out, not copied, so the record holds
            // neither for a second kill or usage report.
            t.process = std::exchange(s.system_audio_process, nullptr);
            t.reservation = std::exchange(s.reservation_id, std::nullopt);
            if (t.reservation) t.total = s.session_total_tokens;
            transport_log()->warn("[realtime][transport] disconnected reason={}", reason);
            emit_listen_requests(app, s.requests);
            // A failed capture has already been announced by its own event in capture_lost, so the
            // interruption is not reported on top of it.
            if (!t.capture_failed) app.emit("realtime:transport-interrupted");
            app.emit("realtime:disconnected");
            return t;
        });
    } catch (const std::exception&) {
        // A poisoned record: the connection is no longer anyone's.
        return;
    }
    if (!taken.current) return;
    if (taken.process && !taken.process->has_exited()) taken.process->kill();
    if (taken.reservation) {
        try {
            auto& outbox = app.state<usage_outbox::UsageOutbox>();
            usage_outbox::record_usage_total(outbox, account::resolve_api_base_url(), *taken.reservation, taken.total);
        } catch (const std::exception& e) {
            transport_log()->error("[realtime][usage] local_record_failed: {}", e.what());
        }
    }
    // Reaping the helper may take a while, so it runs as a task of its own and does not hold up
    // the socket task.
    asio::co_spawn(app.runtime().io(), wait_audio_helper_exit(app, taken.process), asio::detached);
}

struct Connection {
    App& app;
    std::shared_ptr<RealtimeState> state;
    std::shared_ptr<ws::Connection> socket;
    std::shared_ptr<WriterChannel> channel;
    std::optional<WriterSender> sender;
    std::string instructions;
    ServerEventHandler handler;
    SchedulerRun scheduler_run;
    TransportTimings timings;
};

// The heartbeat's answer to one tick; a reason ends the connection.
std::optional<std::string> on_tick(Connection& c, std::optional<std::chrono::steady_clock::time_point>& ping_mark) {
    bool current = false;
    try {
        // If the record cannot be read, `current` stays false and the connection ends as if it had
        // been replaced.
        current = c.state->session.with([&](RealtimeSession& s) { return s.is_current(*c.sender); });
    } catch (const std::exception&) {
    }
    if (!current) return "connection_replaced";
    const auto now = std::chrono::steady_clock::now();
    // One ping is outstanding at a time: a tick sends one only when no mark is set, and the
    // matching pong clears the mark.
    if (!ping_mark) {
        ping_mark = now;
        try {
            c.sender->send(ws::Message{ws::Kind::ping, k_heartbeat_payload});
        } catch (const std::exception&) {
            return "writer_unavailable";
        }
        return std::nullopt;
    }
    // The division rounds down to whole units. With the defaults, 19.9 s counts as 19 s and
    // passes, while 20.4 s counts as 20 s and times out. A ping sent at the 10 s tick and never
    // answered is thus found at about 30 s.
    const auto whole_units = (now - *ping_mark) / c.timings.unit;
    if (whole_units * c.timings.unit >= c.timings.ping_timeout) return "heartbeat_timeout";
    return std::nullopt;
}

asio::awaitable<std::string> run_realtime_socket(std::shared_ptr<Connection> c, std::shared_ptr<EventChannel> events,
                                                 std::shared_ptr<WriterReceiver> receiver) {
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, read_into(c->socket, events), asio::detached);
    asio::co_spawn(executor, tick_into(events, c->timings.heartbeat), asio::detached);

    std::optional<std::chrono::steady_clock::time_point> ping_mark;
    std::string reason;
    while (reason.empty()) {
        auto [ec, event] = co_await events->async_receive(use_tuple);
        if (ec) {
            reason = "reader_failed";
            break;
        }
        if (auto* read = std::get_if<ReadEvent>(&event)) {
            // A stalled send also ends the read, and that event may arrive before the writer's
            // own, so the timeout is checked before the general read reasons.
            if ((!read->error.empty() || !read->message) && c->socket->send_timed_out()) {
                // The writer dropped the connection for a stalled send: its reason.
                reason = "writer_send_timeout";
            } else if (!read->error.empty()) {
                reason = "reader_failed";
            } else if (!read->message) {
                reason = "reader_eof";
            } else if (read->message->kind == ws::Kind::text) {
                // An exception from the handler costs that one event; it is logged and the loop
                // goes on.
                try {
                    c->handler(c->app, *c->state, *c->sender, read->message->data, c->instructions, c->scheduler_run);
                } catch (const std::exception& e) {
                    support::logger("vorn::realtime")->error("[realtime] server event not handled: {}", e.what());
                }
            } else if (read->message->kind == ws::Kind::pong) {
                // A pong with other data does not answer the heartbeat and leaves the mark
                // standing.
                if (read->message->data == k_heartbeat_payload) ping_mark.reset();
            } else if (read->message->kind == ws::Kind::close) {
                reason = "reader_closed";
            }
        } else if (auto* ended = std::get_if<WriterEnded>(&event)) {
            reason = ended->reason.value_or("writer_task_failed");
        } else if (auto r = on_tick(*c, ping_mark)) {
            reason = *r;
        }
    }

    receiver->stop();  // the writer task is cancelled
    // Later sends into the closed channel fail, which is how the reader, the ticker and the
    // writer's last event learn that nobody receives any more.
    events->close();
    end_connection(c->app, *c->state, *c->sender, reason);
    c->socket->abort();
    c->sender.reset();  // the last sending end may close the channel
    co_return reason;
}

}  // namespace

struct WriterReceiver::Doorbell {
    // Room for one ring is enough: several pushes may share it, because receive() looks at the
    // queue again after each wakeup.
    explicit Doorbell(asio::any_io_executor ex) : bell(ex, 1) {}
    asio::experimental::concurrent_channel<void(error_code)> bell;
    std::atomic<bool> stopped{false};
};

WriterReceiver::WriterReceiver(std::shared_ptr<WriterChannel> channel) : m_channel(std::move(channel)) {}

WriterReceiver::~WriterReceiver() {
    if (m_channel) m_channel->set_wakeup({});
}

asio::awaitable<std::optional<ws::Message>> WriterReceiver::receive() {
    // Made on the first call because the executor is known only inside the running coroutine. The
    // wakeup is set before the first look at the queue, so a message pushed in between still
    // rings. It holds a weak pointer, so the channel does not keep the doorbell alive.
    if (!m_doorbell) {
        m_doorbell = std::make_shared<Doorbell>(co_await asio::this_coro::executor);
        std::weak_ptr<Doorbell> weak = m_doorbell;
        m_channel->set_wakeup([weak] {
            if (auto bell = weak.lock()) bell->bell.try_send(error_code{});
        });
    }
    for (;;) {
        // The order matters: a stop wins over messages still queued, while the queue is looked at
        // before the closed and senders-gone checks, so messages left by the last sender can still
        // be sent.
        if (m_doorbell->stopped) co_return std::nullopt;
        if (auto message = m_channel->try_pop()) co_return message;
        if (m_channel->closed() || m_channel->senders_gone()) co_return std::nullopt;
        auto [ec] = co_await m_doorbell->bell.async_receive(use_tuple);
        if (ec) co_return std::nullopt;
    }
}

void WriterReceiver::stop() {
    if (!m_doorbell) return;
    // Set before the ring, so that a receiver woken by it sees the flag.
    m_doorbell->stopped = true;
    m_doorbell->bell.try_send(error_code{});
}

asio::awaitable<std::string> run_realtime_writer(WriterReceiver& receiver, ws::Connection& socket, TransportTimings timings) {
    std::string reason;
    for (;;) {
        auto message = co_await receiver.receive();
        if (!message) {
            reason = "writer_channel_closed";
            break;
        }
        // Read before the message is moved into send().
        const bool close = message->kind == ws::Kind::close;
        try {
            co_await socket.send(std::move(*message), timings.send_limit);
        } catch (const ws::SendTimeout&) {
            reason = "writer_send_timeout";
            break;
        } catch (const std::exception&) {
            reason = "writer_send_failed";
            break;
        }
        // The close message is the last one sent; messages queued behind it stay unsent.
        if (close) {
            reason = "writer_closed";
            break;
        }
    }
    co_return reason;
}

void start_realtime_connection(App& app, std::shared_ptr<RealtimeState> state, std::shared_ptr<ws::Connection> socket,
                               std::shared_ptr<WriterChannel> channel, WriterSender sender, std::string instructions,
                               ServerEventHandler handler, SchedulerRun scheduler_run, TransportTimings timings,
                               std::function<void(std::string)> done) {
    auto c = std::make_shared<Connection>(Connection{app, std::move(state), std::move(socket), channel,
                                                     std::move(sender), std::move(instructions), std::move(handler),
                                                     std::move(scheduler_run), timings});
    // Holds up to 64 events before a sending coroutine has to wait.
    auto events = std::make_shared<EventChannel>(app.runtime().executor(), 64);
    auto receiver = std::make_shared<WriterReceiver>(channel);

    // The lambda captures nothing and takes its objects as parameters: those are copied into the
    // coroutine's frame, while captures would be gone with the lambda once this function returns.
    auto writer_task = [](std::shared_ptr<Connection> c, std::shared_ptr<WriterReceiver> receiver,
                          std::shared_ptr<EventChannel> events) -> asio::awaitable<void> {
        std::optional<std::string> reason;
        try {
            reason = co_await run_realtime_writer(*receiver, *c->socket, c->timings);
        } catch (const std::exception&) {
        }
        c->channel->close();  // queued messages are dropped with the receiving end
        Event ended = WriterEnded{reason};
        // If the socket task ended first, the channel is closed and this send just gives an error,
        // which is ignored.
        co_await events->async_send(error_code{}, std::move(ended), use_tuple);
    };
    asio::co_spawn(app.runtime().io(), writer_task(c, receiver, events), asio::detached);
    asio::co_spawn(app.runtime().io(), run_realtime_socket(c, events, receiver),
                   [done = std::move(done)](std::exception_ptr e, std::string reason) {
                       // An exception that escapes the socket task leaves no usable reason, so a
                       // fixed one is reported.
                       if (done) done(e ? std::string("socket_task_failed") : reason);
                   });
}

asio::awaitable<void> wait_audio_helper_exit(App& app, std::shared_ptr<support::ChildProcess> process) {
    if (!process) co_return;
    // wait() blocks, so it runs through run_blocking and not on the io threads; the captured
    // pointer keeps the process object alive until it returns.
    auto work = [process] { return process->wait(); };
    co_await app.runtime().run_blocking(std::move(work));
}

}  // namespace vorn::realtime
