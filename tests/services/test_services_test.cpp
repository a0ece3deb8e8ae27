#include "services/test_services.hpp"

#include "services/realtime_stand_in.hpp"
#include "support/http.hpp"
#include "support/runtime.hpp"
#include "support/websocket.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace vorn::test_services {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace http = support::http;

// Blocks until the reply is in or ten seconds are up. An error status such as 404 comes back as an
// ordinary response, while a failed or timed-out transfer throws HttpError.
http::Response call(const std::string& method, const std::string& url, std::optional<std::string> body = {},
                    http::Headers headers = {}) {
    http::Request request;
    request.method = method;
    request.url = url;
    request.body = std::move(body);
    request.headers = std::move(headers);
    request.timeout = 10s;
    return http::perform(request);
}

TEST(TestServices, ScriptedSequencePlaysInOrderThenRepeatsTheLast) {
    TestServices services;
    const std::string url = services.base_url() + "/api/thing";
    // Two replies serve three calls: the first call takes the 503, the second the 200, and the
    // third finds nothing further and gets the 200 again. The query plays no part in finding the
    // route, so ?try=1, ?try=2 and no query all draw on this one script.
    services.script_sequence("GET", "/api/thing", {Reply::text(503, "busy"), Reply::json(200, {{"n", 2}})});
    EXPECT_EQ(call("GET", url + "?try=1").status, 503);
    EXPECT_EQ(call("GET", url + "?try=2").body, R"({"n":2})");
    EXPECT_EQ(call("GET", url).body, R"({"n":2})");
    // Another method on the same path is another route.
    auto other = call("POST", url);
    EXPECT_EQ(other.status, 404);
    EXPECT_EQ(json::parse(other.body), json({{"code", "NOT_FOUND"}, {"message", "no route"}}));

    // Scripting a built-in route replaces it until reset.
    services.script("GET", "/signin", Reply::text(500, "down"));
    EXPECT_EQ(call("GET", services.base_url() + "/signin").status, 500);
    services.reset();
    EXPECT_EQ(call("GET", services.base_url() + "/signin").status, 200);
    // Five requests went out before the reset and one after it, so a count of 1 shows that reset()
    // empties the record along with the scripts.
    EXPECT_EQ(services.requests().size(), 1u);
}

TEST(TestServices, BuiltInAccountEndpointsCheckWhatTheyAreGiven) {
    TestServices services;
    const std::string base = services.base_url();
    struct Case {
        const char* what;
        std::string method, path;
        std::optional<std::string> body;
        http::Headers headers;
        long status;
        json reply;
    };
    // The last two rows expect the same reply on purpose: a body that is not JSON is answered like
    // an unknown code, not with an error of its own.
    const Case cases[] = {
        {"known token", "GET", "/api/auth/get-session", {}, {{"Authorization", "Bearer test-token"}}, 200,
         {{"user", {{"id", "user-1"}, {"email", "user@example.com"}, {"name", "Test User"}}}}},
        {"unknown token", "GET", "/api/auth/get-session", {}, {{"Authorization", "Bearer other"}}, 401,
         {{"code", "UNAUTHORIZED"}, {"message", "invalid session"}}},
        {"refresh of an unknown token", "POST", "/api/auth/electron/refresh", R"({"token":"x"})", {}, 401,
         {{"code", "UNAUTHORIZED"}, {"message", "invalid session"}}},
        {"exchange of an unknown code", "POST", "/api/auth/electron/exchange", R"({"code":"other"})", {}, 400,
         {{"code", "INVALID_CODE"}, {"message", "unknown code"}}},
        {"exchange of a bad body", "POST", "/api/auth/electron/exchange", "nope", {}, 400,
         {{"code", "INVALID_CODE"}, {"message", "unknown code"}}},
    };
    for (const auto& c : cases) {
        auto r = call(c.method, base + c.path, c.body, c.headers);
        EXPECT_EQ(r.status, c.status) << c.what;
        // With exceptions off, a body that is not JSON parses to a discarded value, which equals
        // no expected reply. The row then fails under its own name and the loop goes on.
        EXPECT_EQ(json::parse(r.body, nullptr, false), c.reply) << c.what;
    }
    auto page = call("GET", base + "/signin?redirect=electron");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("href=\"vorn://auth?code=test-code\""), std::string::npos) << "the link back to the app";
}

// Owns a fresh folder and removes it with all it holds. Declare it before the services that keep
// state in it: locals are destroyed in reverse order, so the services stop before their folder
// goes. A copy would remove the same folder twice.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/vorn-services-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// The token of a code exchange, or "" when the exchange fails.
std::string exchange(const TestServices& services) {
    auto r = call("POST", services.base_url() + "/api/auth/electron/exchange", R"({"code":"test-code","source":"web"})");
    if (r.status != 200) return "";
    return json::parse(r.body).value("token", "");
}

// The token of a refresh, or "" when it is refused.
std::string refresh(const TestServices& services, const std::string& token) {
    auto r = call("POST", services.base_url() + "/api/auth/electron/refresh", json{{"token", token}}.dump());
    if (r.status != 200) return "";
    // A refresh wraps the token in a "session" object, while an exchange puts it at the top level.
    return json::parse(r.body)["session"].value("token", "");
}

// The probe of the token tests: 200 means the token is taken, 401 that it is refused.
long session_status(const TestServices& services, const std::string& token) {
    return call("GET", services.base_url() + "/api/auth/get-session", {}, {{"Authorization", "Bearer " + token}}).status;
}

TEST(TestServices, TokensItMintsAreTakenByEveryEndpoint) {
    TestServices services;
    const std::string exchanged = exchange(services);
    ASSERT_TRUE(exchanged.starts_with("test-session-")) << exchanged;
    EXPECT_NE(exchange(services), exchanged) << "each exchange mints a token of its own";
    const std::string refreshed = refresh(services, exchanged);
    ASSERT_FALSE(refreshed.empty());
    EXPECT_NE(refreshed, exchanged);
    // The scripted token refreshes into a minted one too.
    const std::string from_scripted = refresh(services, TestServices::k_default_token);
    ASSERT_FALSE(from_scripted.empty());

    const std::string base = services.base_url();
    // These tokens come by three roads: a code exchange, a refresh of that token, and a refresh of
    // the default one. No endpoint may tell them apart.
    for (const auto& token : {exchanged, refreshed, from_scripted}) {
        SCOPED_TRACE(token);
        const http::Headers bearer = {{"Authorization", "Bearer " + token}};
        EXPECT_EQ(session_status(services, token), 200);
        EXPECT_EQ(call("POST", base + "/api/ai/openai/stream", R"({"messages":[{"role":"user","content":"hi"}]})", bearer).status,
                  200);
        EXPECT_EQ(call("POST", base + "/api/ai/openai/realtime-session", R"({"model":"gpt-realtime-2.1-mini"})", bearer).status,
                  200);
        EXPECT_TRUE(services.accepts_token(token));
    }
    // A scripted token replaces the default one; the minted ones stay good.
    services.set_valid_token("fresh");
    EXPECT_EQ(session_status(services, TestServices::k_default_token), 401);
    EXPECT_EQ(session_status(services, exchanged), 200);
}

TEST(TestServices, TokensItDidNotMintAreRefused) {
    TestServices services;
    TestServices others;
    const std::string token = exchange(services);
    ASSERT_FALSE(token.empty());
    std::string forged = token;
    // Swaps the last character for one that surely differs: '0' becomes '1' and anything else
    // becomes '0'. A fixed replacement would now and then leave the token as it was.
    forged.back() = forged.back() == '0' ? '1' : '0';
    std::string upper = token;
    // 13 is the length of "test-session-", so the prefix keeps its case and only what follows is
    // respelled. A check that ignored case would take this token. The parameter is unsigned char
    // because toupper is undefined for negative values.
    std::transform(upper.begin() + 13, upper.end(), upper.begin() + 13, [](unsigned char c) { return std::toupper(c); });
    struct Case {
        const char* what;
        std::string token;
    };
    // The first row is a good token in the wrong place: neither instance has a state folder, so
    // they share no key. The others are damaged or incomplete forms, from one changed character to
    // one character too many.
    const Case cases[] = {
        {"minted by other services", exchange(others)},
        {"a signature changed", forged},
        {"the signature cut short", token.substr(0, token.size() - 2)},
        {"without its signature", token.substr(0, token.find('.'))},
        {"another spelling of the same bytes", upper},
        {"the prefix alone", "test-session-"},
        {"the minted token with more after it", token + "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The session endpoint, the refresh and the direct check must agree, or a token refused at
        // one door could still be traded for a good one at another.
        EXPECT_EQ(session_status(services, c.token), 401);
        EXPECT_EQ(refresh(services, c.token), "");
        EXPECT_FALSE(services.accepts_token(c.token));
    }
}

TEST(TestServices, MintedTokensOutliveARestartWithTheSameStateFolder) {
    TempDir dir;
    const auto state = dir.path / "state";
    std::string token;
    {
        // The state folder does not exist yet, so the services have to create it. The inner scope
        // ends them before the next instance starts, which leaves the files on disk as the only
        // way for the token to live on.
        TestServices first(state);
        token = exchange(first);
        ASSERT_FALSE(token.empty());
    }
    // The word "struct" is needed here, because stat is also the name of the function called
    // below.
    struct stat key {};
    ASSERT_EQ(::stat((state / "token-key").c_str(), &key), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions alone.
    EXPECT_EQ(key.st_mode & 0777, 0600u) << "the key is the user's alone";

    TestServices again(state);
    EXPECT_EQ(session_status(again, token), 200);
    EXPECT_FALSE(refresh(again, token).empty());
    // A different folder and no folder at all both mean a different key, so the same token is
    // refused by each.
    TestServices elsewhere(dir.path / "other");
    EXPECT_EQ(session_status(elsewhere, token), 401);
    TestServices without_state;
    EXPECT_EQ(session_status(without_state, token), 401);

    // A damaged key is reported, never replaced by a new one.
    std::filesystem::create_directories(dir.path / "damaged");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the services try to read it.
    std::ofstream(dir.path / "damaged" / "token-key") << "not a key\n";
    EXPECT_THROW(TestServices{dir.path / "damaged"}, std::runtime_error);
}

TEST(TestServices, ControlApiScriptsRecordsAndResets) {
    TestServices services;
    const std::string base = services.base_url();
    // Each reply takes another form: an object body goes out as JSON, a string body goes out as it
    // stands with no content type, and chunks go out one after another, each after its own delay.
    const json script = {
        {"method", "POST"},
        {"path", "/api/ai/openai/stream"},
        {"replies",
         {{{"status", 429}, {"headers", {{"X-Error-Code", "CLAUDE_RATE_LIMITED"}}}, {"body", {{"code", "X"}}}},
          {{"body", "plain"}, {"delayMs", 10}},
          {{"chunks", {{{"delayMs", 300}, {"data", "data: a\n"}}, {{"delayMs", 20}, {"data", "data: b\n"}}}}}}}};
    EXPECT_EQ(call("POST", base + "/__control/script", script.dump()).status, 200);
    // Reads the wall clock in nanoseconds since the epoch, the scale of firstBodyByteAtNs. A
    // steady clock counts from another point and could not be compared with it.
    const auto epoch_ns = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };

    auto first = call("POST", base + "/api/ai/openai/stream?v=1", R"({"q":1})", {{"X-Vorn-Usage-Feature", "ask"}});
    EXPECT_EQ(first.status, 429);
    EXPECT_EQ(first.header("x-error-code"), "CLAUDE_RATE_LIMITED");
    // The script named only X-Error-Code for this reply; the content type was added because the
    // body is an object.
    EXPECT_EQ(first.header("content-type"), "application/json");
    EXPECT_EQ(first.body, R"({"code":"X"})");
    auto second = call("POST", base + "/api/ai/openai/stream");
    EXPECT_EQ(second.body, "plain");
    EXPECT_EQ(second.header("content-type"), std::nullopt);
    const auto third_asked = epoch_ns();
    auto third = call("POST", base + "/api/ai/openai/stream");
    const auto third_read = epoch_ns();
    EXPECT_EQ(third.header("transfer-encoding"), "chunked");
    EXPECT_EQ(third.body, "data: a\ndata: b\n");

    auto recorded = json::parse(call("GET", base + "/__control/requests").body);
    ASSERT_EQ(recorded.size(), 3u);  // the control calls are not among them
    EXPECT_EQ(recorded[0]["method"], "POST");
    // The target keeps the query and the path drops it. Header names are recorded in lower case,
    // whatever case they were sent in.
    EXPECT_EQ(recorded[0]["target"], "/api/ai/openai/stream?v=1");
    EXPECT_EQ(recorded[0]["path"], "/api/ai/openai/stream");
    EXPECT_EQ(recorded[0]["headers"]["x-vorn-usage-feature"], "ask");
    EXPECT_EQ(recorded[0]["body"], R"({"q":1})");
    // When the first body byte went out: after the chunk's delay, before the reply was read.
    EXPECT_TRUE(recorded[0]["firstBodyByteAtNs"].is_number_integer());
    const auto sent = recorded[2]["firstBodyByteAtNs"].get<std::int64_t>();
    // The first chunk waits 300 ms, which is 300'000'000 ns, so its byte cannot leave earlier than
    // that after the request. The second chunk's 20 ms has no part in this time.
    EXPECT_GE(sent, third_asked + 300'000'000);
    EXPECT_LE(sent, third_read);

    EXPECT_EQ(call("POST", base + "/__control/valid-token", R"({"token":"fresh"})").status, 200);
    EXPECT_EQ(call("GET", base + "/api/auth/get-session", {}, {{"Authorization", "Bearer fresh"}}).status, 200);
    // A script without a path or replies is refused when it is posted, not when a request later
    // looks for it.
    EXPECT_EQ(call("POST", base + "/__control/script", R"({"method":"GET"})").status, 400);

    EXPECT_EQ(call("POST", base + "/__control/reset").status, 200);
    EXPECT_TRUE(json::parse(call("GET", base + "/__control/requests").body).empty());
    // The built-in stream answers again, and asks for the session token.
    EXPECT_EQ(call("POST", base + "/api/ai/openai/stream").status, 401);
}

TEST(TestServices, ScriptedChunksCarryRawBytesAndMayHoldTheBodyOpen) {
    TestServices services;
    const std::string base = services.base_url();
    // "é" cut between two chunks, and a byte that is no UTF-8 at all.
    const json script = {{"method", "POST"},
                         {"path", "/raw"},
                         {"replies",
                          {{{"chunks", {{{"data", "caf"}, {"base64", "ww=="}}, {{"base64", "qQ=="}}, {{"base64", "/w=="}}}}},
                           {{"chunks", {{{"data", "held"}}}}, {"stallBody", true}}}}};
    ASSERT_EQ(call("POST", base + "/__control/script", script.dump()).status, 200);
    // The first chunk holds both kinds of data, and its text goes out before its decoded bytes:
    // "caf", then C3. The next chunks add A9 and FF. C3 and A9 make up one character, so the body
    // matches only if chunks are never treated as text of their own.
    EXPECT_EQ(call("POST", base + "/raw").body, "caf\xC3\xA9\xFF");

    // Running out of time is the expected end here, so the limit is far shorter than the ten
    // seconds of call().
    http::Request held{.method = "POST", .url = base + "/raw", .timeout = 1500ms};
    try {
        http::perform(held);
        ADD_FAILURE() << "the held body ended";
    } catch (const http::HttpError& e) {
        EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
    }

    // Each string breaks Base64 in another way: too short, too much padding, a foreign character,
    // and padding ahead of the data. All are refused while scripting, before any request could
    // meet them.
    for (const char* bad : {"w=", "w===", "*w==", "=w=="}) {
        const json refused = {{"method", "POST"}, {"path", "/raw"}, {"replies", {{{"chunks", {{{"base64", bad}}}}}}}};
        EXPECT_EQ(call("POST", base + "/__control/script", refused.dump()).status, 400) << bad;
    }
}

TEST(TestServices, StalledConnectionsBlockNoOneAndEndWhenTheServerStops) {
    // Held by pointer so that the test can destroy the server while clients still wait on it.
    auto services = std::make_unique<TestServices>();
    Reply stall;
    stall.stall = true;
    services->script("GET", "/stall", stall);
    // The address is copied out here and captured by value below, so no client thread touches the
    // services while they are being destroyed.
    const std::string url = services->base_url() + "/stall";
    std::vector<std::future<std::string>> stalled;
    for (int i = 0; i < 8; ++i)
        stalled.push_back(std::async(std::launch::async, [url] {
            try {
                call("GET", url);
                return std::string("answered");
            } catch (const http::HttpError& e) {
                return std::string(e.what());
            }
        }));
    // All eight must have arrived before the next request goes out; otherwise an answer to it
    // would not show that stalled connections leave room for others.
    ASSERT_TRUE(services->wait_for_requests("/stall", 8, 10s));
    EXPECT_EQ(call("GET", services->base_url() + "/signin").status, 200);

    // This is the reset of the unique_ptr, which destroys the server. It is not
    // TestServices::reset(), which clears scripts and leaves the server running.
    services.reset();
    for (auto& f : stalled) {
        // Waiting with a limit first keeps get() from blocking without end if a client is never
        // let go.
        ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
        // A closed connection reads as "network error" and an expired limit as "timed out", so
        // this text shows that the stop ended the call and not the client's own clock.
        EXPECT_NE(f.get().find("network error"), std::string::npos);
    }
}


// The stand-in for the realtime provider plays a whole conversation: the
// session set-up, a speech turn on appended audio and an answer.
TEST(RealtimeStandIn, PlaysASpeechTurnAndAnAnswer) {
    namespace ws = support::websocket;
    TestServices services;
    const std::string dev = "ws://" + services.base_url().substr(7);
    ::setenv("VORN_REALTIME_URL_DEV", dev.c_str(), 1);
    // Built after the variable is set, so no thread of this runtime can be reading the environment
    // while it changes.
    support::Runtime runtime(2, 2);
    // Starts a coroutine on the runtime and waits for its future, so get() returns its result or
    // rethrows its exception. Call it from the test thread only: on a thread of the runtime the
    // wait would hold up the work it waits for.
    auto run = [&](auto task) { return boost::asio::co_spawn(runtime.io(), std::move(task), boost::asio::use_future).get(); };

    // Scripted through the control API, as a shell test would.
    const json script = {{"turns", {{{"deltas", {"Why", " Vorn?"}}, {"transcript", "Why Vorn?"}}}},
                         {"responses", {{{"deltas", {"Because."}}, {"totalTokens", 7}}}}};
    ASSERT_EQ(call("POST", services.base_url() + "/__control/realtime", script.dump()).status, 200);
    // A refused script must leave the accepted one alone, for the turn and the answer below are
    // still played from it.
    EXPECT_EQ(call("POST", services.base_url() + "/__control/realtime", R"({"pong":"sometimes"})").status, 400);

    ws::Headers headers = {{"Authorization", std::string("Bearer ") + RealtimeStandIn::k_default_secret}};
    auto connection = run(ws::Connection::connect(runtime.executor(), dev + "/v1/realtime?model=m", headers));
    // An ended connection gives a null value. Asking that temporary for "type" yields null again,
    // so a direct comparison fails instead of throwing.
    auto next = [&] {
        auto m = run(connection->read());
        return m ? json::parse(m->data) : json();
    };
    auto send = [&](const json& event) { run(connection->send({ws::Kind::text, event.dump()}, 10s)); };

    EXPECT_EQ(next()["type"], "session.created");
    send({{"type", "session.update"}, {"session", {{"audio", {{"input", {{"turn_detection", {{"type", "semantic_vad"}}}}}}}}}});
    const json updated = next();
    EXPECT_EQ(updated["type"], "session.updated");
    // The reply has to repeat the settings it was sent, not just confirm that an update arrived.
    EXPECT_EQ(updated["session"]["audio"]["input"]["turn_detection"]["type"], "semantic_vad");

    send({{"type", "input_audio_buffer.append"}, {"audio", "AAAA"}});
    std::vector<std::string> turn;
    // Six events make up the turn: three about the audio buffer, one for each of the two deltas,
    // and the completed transcript. Reading a seventh would wait for an event nobody sends.
    for (int i = 0; i < 6; ++i) {
        const json e = next();
        // Folds type, delta and transcript into one string, so a single comparison checks both
        // order and content. The second delta starts with a space of its own, hence the two spaces
        // before "Vorn?" below.
        turn.push_back(e["type"].get<std::string>() + (e.contains("delta") ? " " + e["delta"].get<std::string>() : "") +
                       (e.contains("transcript") ? " " + e["transcript"].get<std::string>() : ""));
    }
    EXPECT_EQ(turn, (std::vector<std::string>{"input_audio_buffer.speech_started", "input_audio_buffer.speech_stopped",
                                              "input_audio_buffer.committed",
                                              "conversation.item.input_audio_transcription.delta Why",
                                              "conversation.item.input_audio_transcription.delta  Vorn?",
                                              "conversation.item.input_audio_transcription.completed Why Vorn?"}));

    // The response carries the metadata it was asked with, as the provider's does.
    send({{"type", "response.create"}, {"response", {{"metadata", {{"generation_id", "g-1"}}}}}});
    const json created = next();
    EXPECT_EQ(created["type"], "response.created");
    EXPECT_EQ(created["response"]["metadata"]["generation_id"], "g-1");
    EXPECT_EQ(next()["delta"], "Because.");
    const json done = next();
    EXPECT_EQ(done["type"], "response.done");
    EXPECT_EQ(done["response"]["usage"]["total_tokens"], 7);
    EXPECT_EQ(done["response"]["metadata"]["generation_id"], "g-1");

    // Only what the client sent is listed. The seven events of the session set-up and the turn,
    // and those of the answer, are not part of it.
    EXPECT_EQ(services.realtime().received_types(),
              (std::vector<std::string>{"session.update", "input_audio_buffer.append", "response.create"}));
    const auto frames = call("GET", services.base_url() + "/__control/realtime/frames");
    EXPECT_EQ(json::parse(frames.body).size(), 3u);
    runtime.shutdown();
    ::unsetenv("VORN_REALTIME_URL_DEV");
}

// Paced turns: audio appended before the interval is up plays nothing; the
// first block after it plays the turn.
TEST(RealtimeStandIn, PacesItsTurns) {
    namespace ws = support::websocket;
    TestServices services;
    const std::string dev = "ws://" + services.base_url().substr(7);
    ::setenv("VORN_REALTIME_URL_DEV", dev.c_str(), 1);
    support::Runtime runtime(2, 2);
    auto run = [&](auto task) { return boost::asio::co_spawn(runtime.io(), std::move(task), boost::asio::use_future).get(); };
    const json script = {{"turnEveryMs", 400},
                         {"turns", {{{"deltas", {"Why?"}}, {"transcript", "Why?"}}}},
                         {"responses", {{{"deltas", {"Because."}}, {"totalTokens", 7}}}}};
    ASSERT_EQ(call("POST", services.base_url() + "/__control/realtime", script.dump()).status, 200);
    // A negative interval is refused, and the 400 ms set just before stay in force for the rest of
    // the test.
    EXPECT_EQ(call("POST", services.base_url() + "/__control/realtime", R"({"turnEveryMs":-1})").status, 400);
    ws::Headers headers = {{"Authorization", std::string("Bearer ") + RealtimeStandIn::k_default_secret}};
    auto connection = run(ws::Connection::connect(runtime.executor(), dev + "/v1/realtime?model=m", headers));
    auto next_type = [&] {
        auto m = run(connection->read());
        return m ? json::parse(m->data).value("type", "") : "";
    };
    auto send = [&](const json& event) { run(connection->send({ws::Kind::text, event.dump()}, 10s)); };
    EXPECT_EQ(next_type(), "session.created");
    send({{"type", "input_audio_buffer.append"}, {"audio", "AAAA"}});
    // This is what makes the silence after the early append testable: the socket keeps order, so a
    // turn set off by that append would put its speech_started ahead of the response.created read
    // next. No waiting for "nothing" is needed.
    send({{"type", "response.create"}});
    EXPECT_EQ(next_type(), "response.created");  // the early block played no turn
    EXPECT_EQ(next_type(), "response.output_text.delta");
    EXPECT_EQ(next_type(), "response.done");
    // 450 ms is longer than the whole 400 ms interval, so it has run out by now however much of it
    // had already passed.
    std::this_thread::sleep_for(450ms);
    send({{"type", "input_audio_buffer.append"}, {"audio", "AAAA"}});
    // The first event of the turn is proof enough; the rest of it is left unread.
    EXPECT_EQ(next_type(), "input_audio_buffer.speech_started");
    runtime.shutdown();
    ::unsetenv("VORN_REALTIME_URL_DEV");
}

// The app mints its credential before it connects: the secrets the built-in
// mint hands out open the socket while the stand-in keeps its default secret.
TEST(RealtimeStandIn, AcceptsTheSecretsItsMintHandsOut) {
    // No server or socket is involved: accepts() is asked directly, with the value an
    // Authorization header would have, or nullopt when there is none.
    RealtimeStandIn stand_in;
    const auto bearer = [](const std::string& secret) { return std::optional<std::string>("Bearer " + secret); };
    EXPECT_TRUE(stand_in.accepts(bearer(RealtimeStandIn::k_default_secret)));
    EXPECT_TRUE(stand_in.accepts(bearer("test-client-secret-12")));
    // The refused secrets mark the edges of the rule: the prefix needs digits after it, a letter
    // among them spoils it, and other or empty secrets do not match.
    for (const char* refused : {"test-client-secret-", "test-client-secret-1x", "other-secret", ""})
        EXPECT_FALSE(stand_in.accepts(bearer(refused))) << refused;
    EXPECT_FALSE(stand_in.accepts(std::nullopt));
    // The right secret without "Bearer " in front is refused as well.
    EXPECT_FALSE(stand_in.accepts(std::optional<std::string>("test-client-secret-1")));
    // A test that sets its own secret expects exactly that one.
    stand_in.set_valid_secret("session-secret");
    EXPECT_TRUE(stand_in.accepts(bearer("session-secret")));
    EXPECT_FALSE(stand_in.accepts(bearer("test-client-secret-1")));
}

// The page's road: the secret in the second subprotocol, the model checked,
// voice activity after the scripted appends, spoken answers with audio, a held
// answer that "response.cancel" ends, and faults per connection.
TEST(RealtimeStandIn, SpeaksThePagesVoiceRoad) {
    namespace ws = support::websocket;
    TestServices services;
    const std::string dev = "ws://" + services.base_url().substr(7);
    ::setenv("VORN_REALTIME_URL_DEV", dev.c_str(), 1);
    support::Runtime runtime(2, 2);
    auto run = [&](auto task) { return boost::asio::co_spawn(runtime.io(), std::move(task), boost::asio::use_future).get(); };
    // The entries of "connections" go by the order in which sockets open: the first has no faults
    // and the second drops. The spoken answers are also taken in order, "Hi." for the explicit
    // response.create and the held "Bye." for the voice turn.
    const json script = {
        {"connections", {json::object(), {{"dropAfter", 1}}}},
        {"voice",
         {{"appendsPerTurn", 2},
          {"turns", {{{"deltas", {"I ship"}}, {"transcript", "I ship."}}}},
          {"responses",
           {{{"transcript", {"Hi.", " Why us?"}}, {"audioChunks", 1}, {"totalTokens", 100}},
            {{"transcript", {"Bye."}}, {"audioChunks", 1}, {"endCall", true}, {"totalTokens", 50}, {"hold", true}}}}}}};
    ASSERT_EQ(call("POST", services.base_url() + "/__control/realtime", script.dump()).status, 200);
    const std::string url = dev + "/v1/realtime?model=gpt-realtime-2.1-mini";
    // The secret travels in the second subprotocol behind a fixed prefix instead of in an
    // Authorization header. It ends in digits, the form of the minted secrets.
    const ws::Headers page = {{"Sec-WebSocket-Protocol", "realtime, openai-insecure-api-key.test-client-secret-9"}};

    // Neither refused attempt may use up an entry of "connections". If one did, the faults would
    // fall on other sockets than the ones the rest of the test expects.
    EXPECT_ANY_THROW(run(ws::Connection::connect(runtime.executor(), dev + "/v1/realtime?model=other", page)));
    EXPECT_ANY_THROW(run(ws::Connection::connect(
        runtime.executor(), url, ws::Headers{{"Sec-WebSocket-Protocol", "realtime, openai-insecure-api-key.wrong"}})));

    auto connection = run(ws::Connection::connect(runtime.executor(), url, page));
    // Returns the whole event and not just its type, since the check after the cancel also looks
    // inside the response.
    auto next_type = [&] {
        auto m = run(connection->read());
        return m ? json::parse(m->data) : json();
    };
    auto send = [&](const json& event) { run(connection->send({ws::Kind::text, event.dump()}, 10s)); };
    // Collects event types up to and including the given one. An event without a type ends the
    // loop early, and so does the limit of 20, so a missing event cannot keep it reading on and
    // on.
    auto types_until = [&](const std::string& last) {
        std::vector<std::string> out;
        for (int i = 0; i < 20; ++i) {
            const json e = next_type();
            out.push_back(e.value("type", std::string()));
            if (out.back() == last || out.back().empty()) break;
        }
        return out;
    };
    EXPECT_EQ(next_type()["type"], "session.created");
    // With create_response set, a finished voice turn is answered without a response.create from
    // the client. The second answer below depends on this.
    send({{"type", "session.update"}, {"session", {{"audio", {{"input", {{"turn_detection", {{"create_response", true}}}}}}}}}});
    EXPECT_EQ(next_type()["type"], "session.updated");
    send({{"type", "response.create"}});
    // The single audio chunk comes after the first of the two transcript pieces, so text and sound
    // are interleaved and not sent one after the other.
    EXPECT_EQ(types_until("response.done"),
              (std::vector<std::string>{"response.created", "response.output_audio_transcript.delta",
                                        "response.output_audio.delta", "response.output_audio_transcript.delta",
                                        "response.output_audio_transcript.done", "response.output_item.done",
                                        "response.done"}));
    // appendsPerTurn is 2, so this pair of blocks makes up one turn.
    send({{"type", "input_audio_buffer.append"}, {"audio", "AAAA"}});
    send({{"type", "input_audio_buffer.append"}, {"audio", "AAAA"}});
    const auto turn = types_until("response.output_audio.delta");
    EXPECT_EQ(turn.front(), "input_audio_buffer.speech_started");
    EXPECT_NE(std::find(turn.begin(), turn.end(), "conversation.item.input_audio_transcription.completed"), turn.end());
    // The scripted hold keeps the answer open after its audio, so the response.done read next can
    // only come from this cancel.
    send({{"type", "response.cancel"}});
    const json cancelled = next_type();
    EXPECT_EQ(cancelled["type"], "response.done");
    EXPECT_EQ(cancelled["response"]["status"], "cancelled");
    EXPECT_EQ(services.realtime().received_types(),
              (std::vector<std::string>{"session.update", "response.create", "input_audio_buffer.append",
                                        "input_audio_buffer.append", "response.cancel"}));

    // The second connection drops after its first frame.
    auto second = run(ws::Connection::connect(runtime.executor(), url, page));
    // The greeting counts as a frame, so with dropAfter at 1 nothing more is due on this socket.
    EXPECT_EQ(json::parse(run(second->read())->data)["type"], "session.created");
    // The drop races this send: either may be the one that sees the socket end.
    bool dropped = false;
    try {
        run(second->send({ws::Kind::text, json{{"type", "response.create"}}.dump()}, 10s));
        // An orderly close reads as an empty optional and an abrupt one throws; both count as a
        // drop.
        dropped = !run(second->read()).has_value();
    } catch (const std::exception&) {
        dropped = true;
    }
    EXPECT_TRUE(dropped);
    runtime.shutdown();
    ::unsetenv("VORN_REALTIME_URL_DEV");
}

}  // namespace
}  // namespace vorn::test_services
