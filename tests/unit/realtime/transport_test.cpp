#include "realtime/connection/transport.hpp"

#include "core/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "realtime/answers/listen_request.hpp"
#include "services/realtime_stand_in.hpp"
#include "services/test_services.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"
#include "usage_outbox/outbox_store.hpp"
#include "usage_outbox/usage_outbox.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

namespace vorn::realtime {
namespace {

using namespace std::chrono_literals;
using test_services::PongMode;
using test_services::RealtimeScript;
namespace ws = support::websocket;
namespace asio = boost::asio;

// A hundred times faster than the real heartbeat: a tick every 100 ms, a ping
// unanswered for 4 whole units of 100 ms ends the connection (the real one:
// 10 s and 20 whole seconds; the margin keeps a busy machine from missing pongs).
const TransportTimings k_fast{300ms, 100ms, 400ms, 100ms};

// The order of the members matters: events takes platform, and app takes platform, events and
// runtime, so each must be built before, and destroyed after, the one that refers to it.
struct TransportFixture : ::testing::Test {
    std::filesystem::path dir;
    test_services::TestServices services;
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 2};
    App app{platform, events, runtime, AppPaths{}};
    // Points at the outbox the app adopted in the constructor; nothing here deletes it.
    usage_outbox::UsageOutbox* outbox = nullptr;
    std::shared_ptr<RealtimeState> state = std::make_shared<RealtimeState>();
    std::shared_ptr<WriterChannel> channel = std::make_shared<WriterChannel>();

    std::mutex mutex;
    std::vector<std::string> emitted;  // event names, in order
    std::vector<std::string> handled;  // "type" of each server event handed over

    TransportFixture() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/vorn-transport-XXXXXX";
        dir = ::mkdtemp(pattern);
        outbox = &app.adopt(usage_outbox::open_usage_outbox(dir));
        const std::string dev = "ws://" + services.base_url().substr(7);
        ::setenv("VORN_REALTIME_URL_DEV", dev.c_str(), 1);
        ::setenv("VORN_API_URL_DEV", services.base_url().c_str(), 1);
        events.set_observer([this](const std::string& name, const auto&, const auto&) {
            std::lock_guard lock(mutex);
            emitted.push_back(name);
        });
    }
    ~TransportFixture() override {
        // The runtime stops first, so that no task still running reports an event or touches the
        // directory while the rest is taken down. The observer goes next because it captures this.
        runtime.shutdown();
        events.set_observer({});
        ::unsetenv("VORN_REALTIME_URL_DEV");
        ::unsetenv("VORN_API_URL_DEV");
        std::filesystem::remove_all(dir);
    }

    // Blocks the test thread until the runtime's threads have finished the handshake; get()
    // rethrows the exception if connecting fails.
    std::shared_ptr<ws::Connection> connect() {
        const std::string url = "ws://" + services.base_url().substr(7) + "/v1/realtime?model=m";
        ws::Headers headers = {{"Authorization", std::string("Bearer ") + test_services::RealtimeStandIn::k_default_secret}};
        return asio::co_spawn(runtime.io(), ws::Connection::connect(runtime.executor(), url, headers), asio::use_future)
            .get();
    }

    // A current, active session on a fresh connection; the future gives the reason it ended.
    std::future<std::string> start(RealtimeScript script, std::function<void(RealtimeSession&)> prepare = {},
                                   TransportTimings timings = k_fast) {
        // Set before connect() is called below, so that the new connection already meets this
        // script.
        services.realtime().set_script(std::move(script));
        WriterSender sender(channel);
        // The session must hold this writer before the connection starts: a connection whose
        // writer is not the session's ends as "connection_replaced".
        state->session.with([&](RealtimeSession& s) {
            s.active = true;
            s.writer = sender;
            if (prepare) prepare(s);
        });
        // A promise cannot be copied. The shared pointer lets the callback holding it be copied
        // and keeps the promise alive after start() returns. A second set_value would throw, so an
        // end may be reported just once.
        auto reason = std::make_shared<std::promise<std::string>>();
        auto handler = [this](App&, RealtimeState&, const WriterSender&, const std::string& text, const std::string&,
                              const SchedulerRun&) {
            std::lock_guard lock(mutex);
            // An event without a "type" is recorded as an empty string, so it still takes its
            // place in the order.
            handled.push_back(nlohmann::json::parse(text).value("type", ""));
        };
        start_realtime_connection(app, state, connect(), channel, sender, "be brief", handler, {}, timings,
                                  [reason](std::string r) { reason->set_value(std::move(r)); });
        return reason->get_future();
    }
    // Starts from the standard script, so a test names only what differs.
    static RealtimeScript with(std::function<void(RealtimeScript&)> change) {
        RealtimeScript s = RealtimeScript::standard();
        change(s);
        return s;
    }
    // Polls up to 500 times with 10 ms between, about 5 s, then asks once more so that a change
    // during the last sleep still counts. The condition is called again after it first holds, so
    // it must be repeatable.
    bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
        return done();
    }
    // Returns a copy made under the lock, so the caller can compare it while events still arrive.
    // The caller must not hold the mutex already.
    std::vector<std::string> emitted_now() {
        std::lock_guard lock(mutex);
        return emitted;
    }
};

TEST_F(TransportFixture, ReasonsAConnectionEndsFor) {
    struct Case {
        const char* what;
        RealtimeScript script;
        std::string reason;
        std::string or_reason = {};  // a dropped connection may first fail a send
    };
    const Case cases[] = {
        {"no pong", with([](RealtimeScript& s) { s.pong = PongMode::none; }), "heartbeat_timeout"},
        {"a pong with another payload", with([](RealtimeScript& s) { s.pong = PongMode::wrong_payload; }), "heartbeat_timeout"},
        {"the provider closes", with([](RealtimeScript& s) { s.close_after = 1; }), "reader_closed"},
        {"the TCP connection drops", with([](RealtimeScript& s) { s.drop_after = 1; }), "reader_eof",
         "writer_send_failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the connection is made. Setup time can only lengthen the measured span, so
        // the lower bound below stays valid.
        const auto started = std::chrono::steady_clock::now();
        auto reason = start(c.script);
        ASSERT_EQ(reason.wait_for(5s), std::future_status::ready);
        const std::string why = reason.get();
        EXPECT_TRUE(why == c.reason || (!c.or_reason.empty() && why == c.or_reason)) << why;
        // The first ping at 100 ms plus 400 ms of waiting makes 500 ms; the bound gives away 10 ms
        // of that.
        if (c.reason == "heartbeat_timeout") {
            // Pinged at the first tick, still waited for at the next ones,
            // ended at the first tick four whole units after the ping.
            EXPECT_GE(std::chrono::steady_clock::now() - started, 490ms);
        }
        // The channel closes with its writer, so the next case needs a new one.
        channel = std::make_shared<WriterChannel>();
    }
}

TEST_F(TransportFixture, AnsweredPingsKeepItOpenAndServerEventsArriveInOrder) {
    auto reason = start(RealtimeScript::standard());
    // An unanswered ping would end the connection after about 500 ms, so still being open at 600
    // ms shows that the pongs were counted.
    EXPECT_EQ(reason.wait_for(600ms), std::future_status::timeout) << "six ticks, every ping answered";
    WriterSender(channel).send_text(R"({"type":"response.create"})");
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return std::find(handled.begin(), handled.end(), "response.done") != handled.end();
    }));
    // The stop's way: take the writer, queue a close.
    auto sender = state->session.with([](RealtimeSession& s) { return *std::exchange(s.writer, std::nullopt); });
    // With the writer taken out of the session, the connection is no longer the current one, yet
    // this sender still reaches its channel.
    sender.send(ws::Message{ws::Kind::close, {}});
    ASSERT_EQ(reason.wait_for(5s), std::future_status::ready);
    const std::string why = reason.get();
    // Whichever comes first: the close sent, the provider's answer, or the next tick.
    EXPECT_TRUE(why == "writer_closed" || why == "reader_closed" || why == "connection_replaced") << why;
    EXPECT_EQ(emitted_now(), std::vector<std::string>{}) << "a connection that is no longer current ends silently";
    // Locked only after emitted_now(), which takes the same mutex; the other way round the test
    // would deadlock.
    std::lock_guard lock(mutex);
    // Guards the iterator range below, which would run past the end of a shorter list.
    ASSERT_GE(handled.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(handled.begin(), handled.begin() + 4),
              (std::vector<std::string>{"session.created", "response.created", "response.output_text.delta",
                                        "response.output_text.delta"}));
    const auto frames = services.realtime().frames();
    // A tick every 100 ms gives about six pings in the 600 ms; asking for four leaves room for a
    // slow machine.
    EXPECT_GE(std::count_if(frames.begin(), frames.end(),
                            [](const auto& f) { return f.kind == "ping" && f.data == "vorn-listen-health"; }),
              4);
}

TEST_F(TransportFixture, TheEndOfACurrentConnectionWindsTheSessionDown) {
    // Reserved under the id the session is given below, so that the end of the session has an
    // entry to record its tokens in.
    usage_outbox::reserve_usage(*outbox, services.base_url(), "owner-1", "reservation-7");
    ListenRequest queued = new_listen_request("Why?", "");
    queued.status = ListenRequestStatus::queued;
    auto reason = start(with([](RealtimeScript& s) { s.drop_after = 1; }), [&](RealtimeSession& s) {
        s.reservation_id = "reservation-7";
        s.session_total_tokens = 1234;
        s.requests.items.push_back(queued);
    });
    // Sent while the server is dropping the connection, so either the reader meets the end of the
    // stream or the writer fails first. Both reasons are accepted.
    WriterSender(channel).send_text(R"({"type":"input_audio_buffer.clear"})");
    ASSERT_EQ(reason.wait_for(5s), std::future_status::ready);
    const std::string why = reason.get();
    EXPECT_TRUE(why == "reader_eof" || why == "writer_send_failed") << why;
    EXPECT_EQ(emitted_now(), (std::vector<std::string>{"realtime:requests", "realtime:transport-interrupted",
                                                       "realtime:disconnected"}));
    state->session.with([](RealtimeSession& s) {
        EXPECT_FALSE(s.active || s.writer || s.reservation_id);
        // A request still queued when the connection ends goes back to available instead of
        // staying queued for an answer that will not come.
        EXPECT_EQ(s.requests.items.at(0).status, ListenRequestStatus::available);
    });
    // INT64_MAX is the largest value the argument can hold, so no due time can keep the entry out
    // of the result.
    const auto due = usage_outbox::due_usage_entries(*outbox, services.base_url(), "owner-1", INT64_MAX);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].total, 1234u) << "the session's total, recorded for the backend it used";
    // Polled, because the channel may close shortly after the reason has been delivered.
    EXPECT_TRUE(eventually([&] { return channel->closed(); })) << "the channel closes with the writer";
}

TEST_F(TransportFixture, ALostCaptureIsNoTransportInterruption) {
    // With the capture already marked as failed, the end still updates the requests and reports
    // the disconnect, but leaves out "realtime:transport-interrupted".
    auto reason = start(RealtimeScript::standard(), [](RealtimeSession& s) { s.capture_failed = true; });
    WriterSender(channel).send(ws::Message{ws::Kind::close, {}});
    ASSERT_EQ(reason.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(emitted_now(), (std::vector<std::string>{"realtime:requests", "realtime:disconnected"}));
}

TEST_F(TransportFixture, ATakenOverConnectionEndsAtTheNextTick) {
    auto reason = start(RealtimeScript::standard());
    auto other = std::make_shared<WriterChannel>();
    // Another writer now owns the session. The old connection finds this out at a tick and ends
    // without events, since the session is no longer its to wind down.
    state->session.with([&](RealtimeSession& s) { s.writer = WriterSender(other); });
    ASSERT_EQ(reason.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reason.get(), "connection_replaced");
    EXPECT_TRUE(emitted_now().empty());
}

TEST_F(TransportFixture, AStalledPeerEndsTheWriterWithinItsLimit) {
    TransportTimings timings = k_fast;
    // The heartbeat needs about 500 ms to give up, so a limit of 50 ms makes the writer's own
    // timeout come first.
    timings.send_limit = 50ms;  // well before the unanswered heartbeat ends it
    auto reason = start(with([](RealtimeScript& s) { s.stall_reads = true; }), {}, timings);
    WriterSender sender(channel);
    // 1 MiB a message, up to 64 MiB in all: more than socket buffers are expected to hold for a
    // peer that does not read, so a send gets stuck.
    const std::string big(1 << 20, 'a');
    try {
        for (int i = 0; i < 64; ++i) sender.send(ws::Message{ws::Kind::text, big});
    } catch (const std::exception&) {
        // Ended already.
    }
    ASSERT_EQ(reason.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reason.get(), "writer_send_timeout");
}

// Copies of a sender count together: the channel ends only when the last one is destroyed, and a
// waiting receive() then gives nullopt instead of a message.
TEST(WriterTask, EndsWhenEverySenderIsGone) {
    support::Runtime runtime(1, 1);
    auto channel = std::make_shared<WriterChannel>();
    WriterReceiver receiver(channel);
    {
        WriterSender sender(channel);
        WriterSender copy = sender;  // the same sender
    }
    // The coroutine reaches receiver through the lambda's captures, so the lambda must outlive it.
    // It is a named variable, and get() below waits for the coroutine to finish.
    auto task = [&]() -> asio::awaitable<std::optional<ws::Message>> { co_return co_await receiver.receive(); };
    EXPECT_EQ(asio::co_spawn(runtime.io(), task(), asio::use_future).get(), std::nullopt);
    runtime.shutdown();
}

}  // namespace
}  // namespace vorn::realtime
