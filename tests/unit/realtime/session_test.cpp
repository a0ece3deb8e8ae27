#include "realtime/connection/session.hpp"

#include "core/app.hpp"
#include "realtime/connection/audio_commands.hpp"
#include "app/command_specs.hpp"
#include "core/command_table.hpp"
#include "capture/audio_check.hpp"
#include "capture/audio_check_state.hpp"
#include "documents/resume_db.hpp"
#include "platform/headless/headless_platform.hpp"
#include "realtime/context/listen_context_store.hpp"
#include "realtime/session_record/realtime_state.hpp"
#include "services/realtime_stand_in.hpp"
#include "services/test_services.hpp"
#include "shell/event_bus.hpp"
#include "support/base64.hpp"
#include "support/runtime.hpp"
#include "usage_outbox/outbox_store.hpp"
#include "usage_outbox/usage_outbox.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <csignal>
#include <future>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace vorn::realtime {
namespace {

using namespace std::chrono_literals;
using platform::headless::AudioStep;
using test_services::Reply;
// At 48,000 samples a second this is about 171 ms of sound.
constexpr std::size_t k_block_in = 8193;  // one 24 kHz block of the fake 48 kHz microphone

// The whole app side of a session: the states the start uses, the local
// backend and the provider's stand-in, the fake microphone.
struct SessionFixture : ::testing::Test {
    // Declared ahead of app_holder because make_app assigns it while app_holder is being
    // initialised; declared later, it would be written before its own constructor had run.
    std::filesystem::path dir;
    test_services::TestServices services;
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 4};
    // The initialiser uses platform, events, runtime and dir, so all four must come earlier in the
    // struct. Destruction runs in reverse, so the App goes before the things it refers to.
    std::unique_ptr<App> app_holder = make_app();
    App& app = *app_holder;
    CommandTable table{command_specs()};
    // Not owned here: it points at the object that adopt returns by reference, and is set in the
    // constructor.
    usage_outbox::UsageOutbox* outbox = nullptr;

    // Guards emitted, which the bus observer fills while the test thread reads it. It is not
    // recursive, so names() and count() must not be called with it held.
    std::mutex mutex;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> emitted;

    std::unique_ptr<App> make_app() {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/vorn-session-XXXXXX";
        dir = ::mkdtemp(pattern);
        return std::make_unique<App>(platform, events, runtime, AppPaths{dir, dir});
    }

    SessionFixture() {
        app.manage<RealtimeState>();
        app.manage<ListenContextStore>();
        app.manage<capture::AudioCheckState>();
        app.adopt(documents::open_resume_db(dir));
        outbox = &app.adopt(usage_outbox::open_usage_outbox(dir));
        register_session_commands(table);
        ::setenv("VORN_API_URL_DEV", services.base_url().c_str(), 1);
        ::setenv("VORN_REALTIME_URL_DEV", ("ws://" + services.base_url().substr(7)).c_str(), 1);
        script_mint();
        // The observer captures this, so the destructor has to detach it before the mutex and the
        // vector are gone.
        events.set_observer([this](const std::string& name, const nlohmann::ordered_json& payload, const auto&) {
            std::lock_guard lock(mutex);
            emitted.emplace_back(name, payload);
        });
    }
    // The order matters. The stop runs as a coroutine on the runtime and is waited for, so the
    // runtime must still be up; the observer goes after the shutdown, and the directory last, when
    // nothing should be using the files in it.
    ~SessionFixture() override {
        call("stop_realtime_session");
        std::this_thread::sleep_for(600ms);  // the capture thread notices within a wait
        runtime.shutdown();
        events.set_observer({});
        ::unsetenv("VORN_API_URL_DEV");
        ::unsetenv("VORN_REALTIME_URL_DEV");
        std::filesystem::remove_all(dir);
    }

    // A fixed credential, so the stand-in knows the secret to expect.
    void script_mint() {
        services.script("POST", "/api/ai/openai/realtime-session",
                        Reply::json(200, {{"session", {{"client_secret", {{"value", "session-secret"}}}}},
                                          {"reservationId", "reservation-1"}}));
        services.realtime().set_valid_secret("session-secret");
    }

    // Runs a command as the shell would and turns either outcome into one string: the JSON text of
    // the result, "null" for a command without one, or "err:" and the exception's message. The
    // name must be registered, because the entry is used unchecked. It blocks until the coroutine
    // ends, so it belongs on a test thread and not on one of the runtime's own.
    std::string call(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
        const auto* entry = table.find(name);
        try {
            CommandCall command{app, "listen", decode_args(*entry->spec, args, false)};
            // With use_future an exception thrown in the coroutine is stored and thrown again by
            // get(), so it lands in the catch below just like a decoding error.
            return boost::asio::co_spawn(runtime.io(), entry->async(command), boost::asio::use_future).get().dump();
        } catch (const std::exception& e) {
            return std::string("err:") + e.what();
        }
    }
    std::string start(const char* source = "mic") {
        return call("start_realtime_session", {{"token", test_services::TestServices::k_default_token}, {"audioSource", source}});
    }
    // Copies the names under the lock, so that callers can search and print them while events keep
    // arriving.
    std::vector<std::string> names() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& [n, p] : emitted) out.push_back(n);
        return out;
    }
    std::size_t count(const std::string& name) {
        const auto all = names();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), name));
    }
    // Polls every 10 ms until the condition holds or the limit has passed. The condition is tested
    // before the clock, so it gets at least one try. It runs on the calling thread, which
    // therefore must not hold the mutex if the condition counts events.
    bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
};

TEST_F(SessionFixture, ASessionHearsATurnAnswersAndStops) {
    ASSERT_EQ(start(), "null");
    // Checked without waiting: the event has to be out by the time the start command returns.
    EXPECT_EQ(count("realtime:connected"), 1u);
    EXPECT_EQ(start(), "err:Session already active");

    // Audio goes out after the configuration: the stand-in plays its turn.
    platform.audio_input().play(AudioStep::buffer(std::vector<float>(k_block_in, 0.2f)));
    ASSERT_TRUE(eventually([&] { return count("realtime:transcript-final") == 1; })) << ::testing::PrintToString(names());
    const auto types = services.realtime().received_types();
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types[0], "session.update") << "configured before any audio";
    EXPECT_NE(std::find(types.begin(), types.end(), "input_audio_buffer.append"), types.end());
    EXPECT_GE(count("realtime:transcript-delta"), 1u);
    {
        // The block ends the lock before the later calls to count(), which take the same mutex and
        // would otherwise deadlock.
        std::lock_guard lock(mutex);
        for (const auto& [n, p] : emitted) {
            if (n == "realtime:transcript-final") {
                EXPECT_EQ(p["text"], "What is your greatest strength?");
            }
        }
    }

    // An answer the provider streams counts its tokens for the usage report.
    auto writer = app.state<RealtimeState>().session.with([](RealtimeSession& s) { return s.writer; });
    ASSERT_TRUE(writer);
    writer->send_text(R"({"type":"response.create"})");
    // The stop reports the total it finds, so the 42 tokens must be counted first. Stopping
    // earlier would make the outbox check below a race with the provider's answer.
    ASSERT_TRUE(eventually([&] {
        return app.state<RealtimeState>().session.with([](RealtimeSession& s) { return s.session_total_tokens == 42; });
    }));

    ASSERT_EQ(call("stop_realtime_session"), "null");
    EXPECT_EQ(count("realtime:disconnected"), 1u);
    EXPECT_GE(count("realtime:requests"), 1u);
    const auto due = usage_outbox::due_usage_entries(*outbox, services.base_url(), "user-1", INT64_MAX);
    ASSERT_EQ(due.size(), 1u) << "the minted reservation, reported at the stop";
    // The id comes from the reply in script_mint and the total from the counter awaited above: one
    // start, one reservation, one entry.
    EXPECT_EQ(due[0].reservation, "reservation-1");
    EXPECT_EQ(due[0].total, 42u);

    ASSERT_EQ(call("stop_realtime_session"), "null");
    EXPECT_EQ(count("realtime:disconnected"), 1u) << "a second stop tells nobody";
}

TEST_F(SessionFixture, TwoSpokenQuestionsBecomeTwoAnsweredRequests) {
    test_services::RealtimeScript script = test_services::RealtimeScript::standard();
    // Two turns for the two blocks of audio played below, with a pause between them so that they
    // arrive apart.
    script.turns = {{{"What is ACID?"}, "What is ACID?", false}, {{"Why Rust?"}, "Why Rust?", false}};
    services.realtime().set_script(script);
    ASSERT_EQ(start(), "null");
    platform.audio_input().play(AudioStep::buffer(std::vector<float>(k_block_in, 0.2f)));
    platform.audio_input().play(AudioStep::gap(1500ms));
    platform.audio_input().play(AudioStep::buffer(std::vector<float>(k_block_in, 0.2f)));

    // Copies out the question and the number of cues of the answered requests only, so nothing
    // refers to the session's list once with() has returned. Requests still in progress are left
    // out, which is why the size can serve as the condition to wait for.
    auto answered = [&] {
        return app.state<RealtimeState>().session.with([](RealtimeSession& s) {
            std::vector<std::pair<std::string, std::size_t>> out;  // question, cues
            for (const auto& r : s.requests.items)
                if (r.status == ListenRequestStatus::answered) out.emplace_back(r.question, r.cues.size());
            return out;
        });
    };
    // Each turn needs a transcript, a detection request and an answer, and the audio itself
    // contains a 1.5 s gap, hence a longer limit than the usual 5 s.
    ASSERT_TRUE(eventually([&] { return answered().size() == 2; }, 15s)) << ::testing::PrintToString(names());
    const auto requests = answered();
    EXPECT_EQ(requests[0].first, "What is ACID?");
    EXPECT_EQ(requests[1].first, "Why Rust?");
    EXPECT_GE(requests[0].second, 1u) << "with its cues";
    EXPECT_GE(requests[1].second, 1u);
    EXPECT_EQ(services.requests_to("/api/ai/openai/question-detection").size(), 2u) << "one request per finished turn";
}

TEST_F(SessionFixture, SystemAudioFeedsTheSessionToo) {
    // A stand-in helper: a little audio, then it keeps running until killed.
    std::filesystem::create_directories(dir / "native-bin");
    const auto helper = dir / "native-bin" / "audiotee";
    // The shell's printf turns the octal escapes into four bytes: 0, 16, 0, 16. Then exec puts
    // sleep in the shell's place under the same pid, so killing that pid leaves no child behind.
    // The stream is a temporary, closed at the end of the statement; a file still open for writing
    // could not be executed.
    std::ofstream(helper) << "#!/bin/sh\nprintf '\\000\\020\\000\\020'\nexec sleep 60\n";
    // A file made by ofstream has no execute bit, and without one the helper could not be
    // launched.
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);

    ASSERT_EQ(start("system"), "null");
    ASSERT_TRUE(eventually([&] { return count("realtime:transcript-final") == 1; })) << ::testing::PrintToString(names());
    EXPECT_GE(count("realtime:mic-level"), 1u);
    // Fetched while the session is live, so that the test still has a handle to ask for the pid
    // after the stop.
    const auto process = app.state<RealtimeState>().session.with([](RealtimeSession& s) { return s.system_audio_process; });
    ASSERT_TRUE(process);
    ASSERT_EQ(call("stop_realtime_session"), "null");
    const pid_t pid = process->pid();
    // Signal 0 delivers nothing and only asks whether the pid exists. A killed process that nobody
    // has waited for still exists as a zombie and answers 0, so a failure here proves both the
    // kill and the reaping.
    EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; })) << "the stop kills the helper and reaps it";
    EXPECT_EQ(count("realtime:disconnected"), 1u);
}

TEST_F(SessionFixture, RefusalsLeaveNoSessionBehind) {
    // One way for a start to fail: arrange breaks a single thing, source picks the audio, and
    // error is the beginning of the expected message.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* source;
        std::string error;
    };
    const Case cases[] = {
        {"a refused token", [&] { services.set_valid_token("another"); }, "mic", "Token validation failed: 401 Unauthorized"},
        {"a user without id",
         [&] { services.script("GET", "/api/auth/get-session", Reply::json(200, {{"user", {{"email", "a@b"}}}})); },
         "mic", "Missing authenticated usage owner"},
        {"no provider", [&] { ::setenv("VORN_REALTIME_URL_DEV", "ws://127.0.0.1:1", 1); }, "mic",
         "websocket_connect_failed: "},
        {"no system-audio helper", [] {}, "system", "system_audio_start_failed"},
        {"no microphone", [&] { platform.audio_input().set_default_source(std::nullopt); }, "mic",
         "mic_capture_start_failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const std::string answer = start(c.source);
        // Only the beginning is compared, because a failed connection adds the system's own error
        // text after "websocket_connect_failed: ".
        EXPECT_TRUE(answer.starts_with("err:" + c.error)) << answer;
        EXPECT_FALSE(app.state<RealtimeState>().session.with([](RealtimeSession& s) { return s.active || s.writer; }));
        // The cases share one fixture, so whatever an arrange may have changed is put back here:
        // replies, token, credential, provider address and microphone. The reset goes first, so
        // that it cannot undo what is set after it.
        services.reset();
        services.set_valid_token(test_services::TestServices::k_default_token);
        script_mint();
        ::setenv("VORN_REALTIME_URL_DEV", ("ws://" + services.base_url().substr(7)).c_str(), 1);
        platform.audio_input().set_default_source(platform::AudioInputConfig{"headless microphone", 48000, 1,
                                                                             platform::SampleFormat::f32});
    }
    // This covers the two capture failures as well: the event must not go out when the audio
    // source could not be opened.
    EXPECT_EQ(count("realtime:connected"), 0u);
}

TEST_F(SessionFixture, AStopDuringAStartEndsThatStart) {
    // A slow credential: the start waits on it while the user stops.
    auto slow = Reply::json(200, {{"session", {{"client_secret", {{"value", "session-secret"}}}}},
                                  {"reservationId", "reservation-1"}});
    slow.delay = 1500ms;
    services.script("POST", "/api/ai/openai/realtime-session", slow);
    // The start blocks its caller until it ends, so it needs a thread of its own for the stop to
    // be called meanwhile.
    auto starting = std::async(std::launch::async, [&] { return start(); });
    // Once the request has arrived, the start is known to be waiting for the credential. Without
    // this the stop could run before the start had begun and would cancel nothing.
    ASSERT_TRUE(services.wait_for_requests("/api/ai/openai/realtime-session", 1, 10s));
    ASSERT_EQ(call("stop_realtime_session"), "null");

    EXPECT_EQ(starting.get(), "err:Session start cancelled: the session was stopped");
    std::this_thread::sleep_for(300ms);  // anything the start would still have begun
    EXPECT_EQ(count("realtime:connected"), 0u);
    EXPECT_EQ(platform.audio_input().streams_opened(), 0u) << "no capture";
    EXPECT_TRUE(services.realtime().received_types().empty()) << "no connection to the provider";
    EXPECT_FALSE(app.state<RealtimeState>().session.with([](RealtimeSession& s) { return s.active || s.writer; }));
    EXPECT_TRUE(usage_outbox::due_usage_entries(*outbox, services.base_url(), "user-1", INT64_MAX).empty())
        << "the reservation is settled as a stop settles a session that used nothing";

    // The record is as a stop leaves it: the next start goes live.
    script_mint();
    EXPECT_EQ(start(), "null");
    EXPECT_EQ(count("realtime:connected"), 1u);
}

// A credential server that takes the request and never answers: the stop
// ends the start at once, and the lock the start held is free again.
TEST_F(SessionFixture, AStopEndsAStartWaitingOnASilentCredentialServer) {
    Reply silent;
    silent.stall = true;
    services.script("POST", "/api/ai/openai/realtime-session", silent);
    auto starting = std::async(std::launch::async, [&] { return start(); });
    ASSERT_TRUE(services.wait_for_requests("/api/ai/openai/realtime-session", 1, 10s));
    ASSERT_EQ(call("stop_realtime_session"), "null");
    // A bounded wait turns a start that hangs into a failed check; a plain get() would block for
    // good.
    ASSERT_EQ(starting.wait_for(10s), std::future_status::ready) << "the start still waits after the stop";
    EXPECT_EQ(starting.get(), "err:Session start cancelled: the session was stopped");
    // The cancelled start must also take its own entry off the list of starts in progress.
    EXPECT_TRUE(app.state<RealtimeState>().starting.with([](auto& list) { return list.empty(); }));

    script_mint();
    auto next = std::async(std::launch::async, [&] { return start(); });
    ASSERT_EQ(next.wait_for(10s), std::future_status::ready) << "the next start waits for good";
    EXPECT_EQ(next.get(), "null");
    EXPECT_EQ(call("stop_realtime_session"), "null");
    // The audio check is a second user of what the start held, so it too has to finish within the
    // limit; get() would throw again any error it ended with.
    auto check = boost::asio::co_spawn(runtime.io(), capture::start_audio_check(app, "check-1", "mic"),
                                       boost::asio::use_future);
    ASSERT_EQ(check.wait_for(10s), std::future_status::ready) << "the audio check waits for good";
    EXPECT_NO_THROW(check.get());
}

TEST_F(SessionFixture, InvalidUtf8InAStoredDocumentNeverBreaksTheRecord) {
    // Text read back from the database unchecked reaches the instructions.
    app.state<documents::ResumeDb>().connection().with([](SQLite::Database& db) {
        // The byte FF never occurs in valid UTF-8, and SQLite's cast from blob to text keeps the
        // bytes unchecked. The JSON library throws by default when it writes such a string, so the
        // text has to be repaired before it goes into a message.
        db.exec("INSERT INTO resume (id, fileName, content, updatedAt) VALUES (1, 'cv.txt', CAST(X'4375727269637520FF6C756D' AS TEXT), 0)");
    });
    const nlohmann::json args = {{"token", test_services::TestServices::k_default_token},
                                 {"audioSource", "mic"},
                                 {"context", {{"mode", "interview"}}}};
    ASSERT_EQ(call("start_realtime_session", args), "null");
    // "session.created" is answered with the configuration again, written from the same text.
    ASSERT_TRUE(eventually([&] {
        const auto types = services.realtime().received_types();
        return std::count(types.begin(), types.end(), "session.update") >= 2;
    })) << ::testing::PrintToString(services.realtime().received_types());
    ASSERT_EQ(call("stop_realtime_session"), "null");

    // A start that fails, then one that goes live again: the record was never marked failed.
    services.set_valid_token("another");
    EXPECT_EQ(call("start_realtime_session", args), "err:Token validation failed: 401 Unauthorized");
    services.set_valid_token(test_services::TestServices::k_default_token);
    EXPECT_EQ(call("start_realtime_session", args), "null");
    // Two starts went live and the refused one between them adds nothing. The last session is left
    // running for the destructor to stop.
    EXPECT_EQ(count("realtime:connected"), 2u);
}

TEST(AudioAppend, TheCapturePathsMessageIsTheOneBuiltFromItsBase64) {
    // Every remainder of a Base64 group, an empty block and a whole 20 ms block.
    for (const std::size_t size : {0u, 1u, 2u, 3u, 4u, 960u}) {
        SCOPED_TRACE(size);
        std::string pcm(size, '\0');
        // Since 37 is odd, the low byte takes all 256 values before it repeats, so the 960-byte
        // block holds every byte value. For example, i = 7 gives 270, stored as 14.
        for (std::size_t i = 0; i < size; ++i) pcm[i] = static_cast<char>(i * 37 + 11);
        EXPECT_EQ(audio_append_message_for_pcm(pcm), audio_append_message(support::base64_encode(pcm)));
    }
}

}  // namespace
}  // namespace vorn::realtime
