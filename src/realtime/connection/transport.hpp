#pragma once

#include "realtime/session_record/realtime_state.hpp"
#include "realtime/session_record/writer_channel.hpp"
#include "support/websocket.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vorn {
class App;
}

namespace vorn::realtime {

// The scheduler run that follows each finished response, with the record's
// lock held; an empty one starts nothing.
using SchedulerRun = std::function<void(App& app, RealtimeSession& session)>;

// The connection's server events, one text message at a time, in arrival
// order, with the scheduler run the connection was given.
using ServerEventHandler =
    std::function<void(App& app, RealtimeState& state, const WriterSender& sender, const std::string& text,
                       const std::string& instructions, const SchedulerRun& scheduler_run)>;

struct TransportTimings {
    std::chrono::milliseconds send_limit{10'000};    // per message
    std::chrono::milliseconds heartbeat{10'000};     // the first tick too
    std::chrono::milliseconds ping_timeout{20'000};  // counted in whole `unit`s
    std::chrono::milliseconds unit{1'000};
};

inline constexpr const char* k_heartbeat_payload = "vorn-listen-health";

// The waiting end of a writer channel; one per channel, for its writer task.
class WriterReceiver {
public:
    explicit WriterReceiver(std::shared_ptr<WriterChannel> channel);
    ~WriterReceiver();
    // The next message; none once every sender is gone and the queue is
    // empty, or the channel was closed.
    boost::asio::awaitable<std::optional<support::websocket::Message>> receive();
    // Makes a pending or later receive() end with none.
    void stop();

private:
    struct Doorbell;
    std::shared_ptr<WriterChannel> m_channel;
    std::shared_ptr<Doorbell> m_doorbell;
};

// Sends every queued message, each within the send limit. Gives the reason it
// ended: "writer_channel_closed", "writer_closed", "writer_send_timeout" or
// "writer_send_failed"; the channel is closed then, its queue dropped.
boost::asio::awaitable<std::string> run_realtime_writer(WriterReceiver& receiver, support::websocket::Connection& socket,
                                                        TransportTimings timings = {});

// Starts the writer and the socket task of a new connection on the runtime.
// `sender` is the connection's own sending end; the state's `writer` holds
// the same sender while the connection is current. `handler` gets every server
// event with `scheduler_run`. `done` gets the reason the connection ended (for
// tests and logs).
void start_realtime_connection(App& app, std::shared_ptr<RealtimeState> state,
                               std::shared_ptr<support::websocket::Connection> socket,
                               std::shared_ptr<WriterChannel> channel, WriterSender sender, std::string instructions,
                               ServerEventHandler handler, SchedulerRun scheduler_run, TransportTimings timings = {},
                               std::function<void(std::string)> done = {});

// Reaps the helper after the connection ended; nothing to do without one.
boost::asio::awaitable<void> wait_audio_helper_exit(App& app, std::shared_ptr<support::ChildProcess> process);

}  // namespace vorn::realtime
