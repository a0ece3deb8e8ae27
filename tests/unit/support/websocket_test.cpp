#include "support/websocket.hpp"

#include "services/realtime_stand_in.hpp"
#include "services/test_services.hpp"
#include "support/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <thread>

namespace vorn::support::websocket {
namespace {

using namespace std::chrono_literals;
using test_services::RealtimeScript;
using test_services::TestServices;
namespace asio = boost::asio;

TEST(WebSocketUrl, ParsesAndOnlyTheDevelopmentHostMayBePlain) {
    const Endpoint a = parse_url("wss://api.example.com/v1/realtime?model=m");
    EXPECT_TRUE(a.tls);
    EXPECT_EQ(a.host, "api.example.com");
    EXPECT_EQ(a.port, "443");
    EXPECT_EQ(a.target, "/v1/realtime?model=m");
    const Endpoint b = parse_url("ws://127.0.0.1:4321?x=1");
    EXPECT_FALSE(b.tls);
    EXPECT_EQ(b.port, "4321");
    // A query that follows the authority directly gets the root path put before it.
    EXPECT_EQ(b.target, "/?x=1");
    for (const char* bad : {"http://h/", "wss://", "ws://:80/"}) EXPECT_THROW(parse_url(bad), WebSocketError) << bad;

    // The authority: a bracketed IPv6 address, and user info refused in words that say so.
    const Endpoint v6 = parse_url("ws://[::1]:4321/v1");
    EXPECT_EQ(v6.host, "::1");
    EXPECT_EQ(v6.port, "4321");
    EXPECT_EQ(v6.target, "/v1");
    EXPECT_EQ(parse_url("wss://[2001:db8::7]").port, "443");
    struct Refusal {
        const char* url;
        const char* error;
    };
    // The whole message is compared, so the second case also shows that the password is not
    // repeated in the error.
    for (const auto& r : {Refusal{"ws://user@127.0.0.1:9", "invalid URL: user info (user@host) is not supported"},
                          Refusal{"ws://user:secret@host/", "invalid URL: user info (user@host) is not supported"},
                          Refusal{"ws://[::1:9", "invalid URL: unclosed [ in the host"},
                          Refusal{"ws://[::1]x", "invalid URL: unexpected text after the host"},
                          Refusal{"ws://::1:9", "invalid URL: an IPv6 address must be in brackets"},
                          Refusal{"ws://[]:9", "invalid URL: invalid IPv6 address"},
                          Refusal{"ws://host:", "invalid URL: empty port"},
                          Refusal{"ws://host:99999", "invalid URL: invalid port"},
                          Refusal{"ws://host:8a", "invalid URL: invalid port"}}) {
        try {
            parse_url(r.url);
            ADD_FAILURE() << "accepted " << r.url;
        } catch (const WebSocketError& e) {
            EXPECT_STREQ(e.what(), r.error) << r.url;
        }
    }

    ::unsetenv("VORN_REALTIME_URL_DEV");
    EXPECT_TRUE(plain_allowed(a));
    EXPECT_FALSE(plain_allowed(b));
    ::setenv("VORN_REALTIME_URL_DEV", "ws://127.0.0.1:9", 1);
    // The override names port 9 and b has port 4321, so the port need not match. The next URL is
    // refused although a ws override is set, because its host differs.
    EXPECT_TRUE(plain_allowed(b));
    EXPECT_FALSE(plain_allowed(parse_url("ws://example.com/")));
    ::setenv("VORN_REALTIME_URL_DEV", "wss://127.0.0.1:9", 1);
    EXPECT_FALSE(plain_allowed(b)) << "a wss override allows no plain socket";
    ::unsetenv("VORN_REALTIME_URL_DEV");
}

// Each test gets its own server and runtime. Both exist before the constructor body runs, which
// needs the server's port to build the URL.
struct WebSocketFixture : ::testing::Test {
    TestServices services;
    Runtime runtime{2, 2};
    std::string url;

    WebSocketFixture() {
        const std::string base = services.base_url();  // http://127.0.0.1:PORT
        const std::string dev = "ws://" + base.substr(7);
        ::setenv("VORN_REALTIME_URL_DEV", dev.c_str(), 1);
        url = dev + "/v1/realtime?model=gpt-realtime";
    }
    // The runtime is shut down here, while the server still exists; the members are destroyed only
    // after this body.
    ~WebSocketFixture() override {
        runtime.shutdown();
        ::unsetenv("VORN_REALTIME_URL_DEV");
    }

    // Runs the task on the runtime and blocks the calling thread until it ends. get() rethrows
    // what the task threw, which is how the tests see connection and send errors. Call it from the
    // test thread, since a runtime thread would be held up by the wait.
    template <class T>
    T run(asio::awaitable<T> task) {
        return asio::co_spawn(runtime.io(), std::move(task), asio::use_future).get();
    }

    std::shared_ptr<Connection> connect(std::string secret = test_services::RealtimeStandIn::k_default_secret) {
        Headers headers = {{"Authorization", "Bearer " + secret}, {"OpenAI-Beta", "realtime=v1"}};
        auto executor = runtime.executor();
        return run(Connection::connect(executor, url, std::move(headers)));
    }
    std::optional<Message> read(Connection& c) { return run(c.read()); }
    void send(Connection& c, Kind kind, std::string data, std::chrono::milliseconds limit = 10s) {
        run(c.send(Message{kind, std::move(data)}, limit));
    }
    // An ended stream and a frame of another kind both give "<not text>", so a comparison fails
    // with a readable value instead of reading an empty optional.
    std::string type_of(const std::optional<Message>& m) {
        if (!m || m->kind != Kind::text) return "<not text>";
        return nlohmann::json::parse(m->data).value("type", "");
    }
};

TEST_F(WebSocketFixture, TalksTextAndControlFramesInOrder) {
    auto c = connect();
    EXPECT_EQ(type_of(read(*c)), "session.created");
    send(*c, Kind::text, R"({"type":"session.update","session":{"type":"realtime"}})");
    EXPECT_EQ(type_of(read(*c)), "session.updated");
    send(*c, Kind::ping, "vorn-listen-health");
    auto pong = read(*c);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->kind, Kind::pong);
    EXPECT_EQ(pong->data, "vorn-listen-health");

    // After our close the stream ends without error; the peer's answering
    // close may or may not show before the end.
    send(*c, Kind::close, "");
    // Works for both outcomes: with no answering close the first read is empty and the body never
    // runs.
    for (auto m = read(*c); m; m = read(*c)) EXPECT_EQ(m->kind, Kind::close);

    // The server's record proves what was sent and in which order: the session update, the ping
    // with its payload, and a close with an empty one.
    const auto frames = services.realtime().frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].kind, "text");
    EXPECT_EQ(frames[1].kind + ":" + frames[1].data, "ping:vorn-listen-health");
    EXPECT_EQ(frames[2].kind + ":" + frames[2].data, "close:");
    EXPECT_EQ(services.requests_to("/v1/realtime").at(0).header("authorization"),
              std::string("Bearer ") + test_services::RealtimeStandIn::k_default_secret);
}

// The wrong secret reaches the server and is turned down there, while the line break fails before
// anything is sent. That is why two failed attempts leave one recorded request and no connection.
TEST_F(WebSocketFixture, RefusalsHappenBeforeOrAtTheUpgrade) {
    EXPECT_THROW(connect("wrong-secret"), WebSocketError);
    try {
        connect("bad\nvalue");
        ADD_FAILURE() << "connected";
    } catch (const WebSocketError& e) {
        EXPECT_STREQ(e.what(), "failed to parse header value");
    }
    EXPECT_EQ(services.requests_to("/v1/realtime").size(), 1u) << "the bad header never left";
    EXPECT_EQ(services.realtime().connections(), 0u);
}

// Compares an orderly close with a dropped connection. Both must end in an empty read, and only
// the first shows a close frame before it.
TEST_F(WebSocketFixture, TheEndsOfAConnection) {
    struct Case {
        const char* what;
        RealtimeScript script;
        bool close_frame;  // a close frame before the end
    };
    // Both scripts still greet the client with session.created; the clear message sent below is
    // what sets off the end.
    RealtimeScript closes = RealtimeScript::standard();
    closes.close_after = 1;
    RealtimeScript drops = RealtimeScript::standard();
    drops.drop_after = 1;
    for (const Case& c : {Case{"server close", closes, true}, Case{"dropped connection", drops, false}}) {
        SCOPED_TRACE(c.what);
        services.realtime().set_script(c.script);
        auto conn = connect();
        EXPECT_EQ(type_of(read(*conn)), "session.created");
        try {
            send(*conn, Kind::text, R"({"type":"input_audio_buffer.clear"})");
        } catch (const std::exception& e) {
            // The peer drops the connection once it has read the frame, which
            // can abort our write before it reports: the send then fails.
            EXPECT_FALSE(c.close_frame) << "a closing peer let the send fail: " << e.what();
        }
        // A reader that comes late still gets everything that came before the
        // end, and the end after it.
        std::this_thread::sleep_for(200ms);
        if (c.close_frame) {
            auto close = read(*conn);
            ASSERT_TRUE(close);
            EXPECT_EQ(close->kind, Kind::close);
        }
        EXPECT_EQ(read(*conn), std::nullopt);
        // Reading past the end is allowed and answers the same again, without an exception.
        EXPECT_EQ(read(*conn), std::nullopt) << "the end stays the end";
    }
}

// The client does not match a pong to its ping: the foreign payload is handed to the reader, so a
// caller that uses pings as a health check has to compare it.
TEST_F(WebSocketFixture, WrongPongsAreReportedAsTheyCame) {
    RealtimeScript s = RealtimeScript::standard();
    s.pong = test_services::PongMode::wrong_payload;
    services.realtime().set_script(s);
    auto c = connect();
    // Takes session.created off the stream, so that the next read is the pong.
    read(*c);
    send(*c, Kind::ping, "vorn-listen-health");
    auto pong = read(*c);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->kind, Kind::pong);
    EXPECT_EQ(pong->data, "other-payload");
}

TEST_F(WebSocketFixture, ASendToAPeerThatStoppedReadingTimesOut) {
    RealtimeScript s = RealtimeScript::standard();
    s.stall_reads = true;
    services.realtime().set_script(s);
    auto c = connect();
    read(*c);
    const std::string big(1 << 20, 'a');
    bool timed_out = false;
    // The first messages may fit into the socket buffers and succeed although nobody reads. Up to
    // 64 messages of 1 MiB are sent to fill them, and the loop stops at the first time-out.
    for (int i = 0; i < 64 && !timed_out; ++i) {
        try {
            send(*c, Kind::text, big, 300ms);
        } catch (const SendTimeout&) {
            timed_out = true;
        }
    }
    EXPECT_TRUE(timed_out);
    // A send that is cut off can leave part of a frame on the wire, after which no new frame could
    // be told apart. The connection must therefore refuse further use, even with the longer
    // default limit.
    EXPECT_THROW(send(*c, Kind::text, "after"), WebSocketError) << "the connection was dropped";
}

}  // namespace
}  // namespace vorn::support::websocket
