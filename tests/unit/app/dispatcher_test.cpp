/*
 * Checks the way of a command call from its name and JSON arguments to the answer handed to the
 * responder. The first tests look at the command list and at argument decoding alone; the fixture
 * tests register small bodies in a table of their own and send calls through a dispatcher. Sync
 * bodies answer before dispatch returns, while async ones answer later from the runtime, so
 * answers are collected under a mutex and awaited. Bodies must be registered before the call that
 * needs them.
 */
#include "app/dispatcher.hpp"

#include "app/command_specs.hpp"
#include "core/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/window_labels.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"

#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace vorn {
namespace {

const CommandSpec& spec(std::string_view name) {
    for (const auto& s : command_specs())
        if (s.name == name) return s;
    // A misspelt name in a test stops it here with the name in the message.
    throw std::logic_error("no spec " + std::string(name));
}

// Gives the error text, or an empty string when decoding succeeds. Other exception types are not
// caught and fail the test.
std::string decode_error(std::string_view command, const nlohmann::json& payload, bool bytes = false) {
    try {
        decode_args(spec(command), payload, bytes);
    } catch (const CommandError& e) {
        return e.what();
    }
    return "";
}

TEST(CommandTableSpecs, HoldsTheWholeVocabularyOnceEach) {
    const auto& specs = command_specs();
    // The total and the counts per kind below must be changed together when a command is added: 9
    // inline, 93 sync and 43 async make 145.
    EXPECT_EQ(specs.size(), 145u);
    std::map<CommandKind, int> kinds;
    std::set<std::string_view> names;
    for (const auto& s : specs) {
        ++kinds[s.kind];
        // insert reports false in `second` when the name is already in the set, which exposes a
        // duplicate row.
        EXPECT_TRUE(names.insert(s.name).second) << s.name;
        EXPECT_GE(s.name.size(), 4u);
        EXPECT_LE(s.name.size(), 29u);
    }
    EXPECT_EQ(kinds[CommandKind::inline_body], 9);
    // sign_in is async: it waits for the system opener's verdict off the main thread.
    EXPECT_EQ(kinds[CommandKind::sync], 93);
    EXPECT_EQ(kinds[CommandKind::async], 43);
}

TEST(DecodeArgs, AnswersWithTheBridgeTexts) {
    const std::string invalid_days = "invalid args `autoDeleteDays` for command `cleanup_old_notes`: ";
    const std::string invalid_tokens = "invalid args `totalTokens` for command `report_practice_voice_usage`: ";
    struct Case {
        const char* what;
        std::string_view command;
        nlohmann::json payload;
        bool bytes;
        std::string expected;  // exact, or a prefix when it ends with ": "
    };
    // The limits are tested from both sides: 4294967295 is the largest 32-bit count and passes,
    // while 4294967296 is refused. The 64-bit count accepts its maximum, 18446744073709551615. A
    // float such as 6.0 is refused for an integer although its value is whole, and null is treated
    // as a missing key. With two bad arguments, the error names parentId, not instruction.
    const Case cases[] = {
        {"missing key", "cleanup_old_notes", nlohmann::json::object(), false,
         "command cleanup_old_notes missing required key autoDeleteDays"},
        {"null is missing", "cleanup_old_notes", {{"autoDeleteDays", nullptr}}, false,
         "command cleanup_old_notes missing required key autoDeleteDays"},
        {"bytes payload", "save_token", nullptr, true,
         "command save_token expected a value for key token but the IPC call used a bytes payload"},
        {"text for an integer", "cleanup_old_notes", {{"autoDeleteDays", "30"}}, false, invalid_days},
        {"fraction for an integer", "cleanup_old_notes", {{"autoDeleteDays", 1.5}}, false, invalid_days},
        {"negative count", "report_practice_voice_usage", {{"reservationId", "r"}, {"totalTokens", -1}}, false,
         invalid_tokens},
        {"fractional count", "report_practice_voice_usage", {{"reservationId", "r"}, {"totalTokens", 1.5}}, false,
         invalid_tokens},
        {"integral float is not an integer", "report_practice_voice_usage",
         {{"reservationId", "r"}, {"totalTokens", 6.0}}, false, invalid_tokens},
        {"small count above 32 bits", "start_screen_watch", {{"monitorId", 4294967296ull}}, false,
         "invalid args `monitorId` for command `start_screen_watch`: "},
        {"first failing argument wins", "follow_up_listen_request", {{"parentId", 1}, {"instruction", 2}}, false,
         "invalid args `parentId` for command `follow_up_listen_request`: "},
        {"record must be an object", "save_settings", {{"settings", "x"}}, false,
         "invalid args `settings` for command `save_settings`: "},
        {"required model", "stream_claude_chat", {{"messages", nlohmann::json::array()}, {"token", "t"}}, false,
         "command stream_claude_chat missing required key model"},
        {"unknown keys are ignored", "cleanup_old_notes", {{"autoDeleteDays", 30}, {"extra", true}}, false, ""},
        {"optional may be absent", "get_ask_document_context", {{"maxCharacters", 10}}, false, ""},
        {"optional model", "stream_chat", {{"messages", nlohmann::json::array()}, {"token", "t"}}, false, ""},
        {"optional sizes", "open_detached_note_window", {{"noteId", "n"}}, false, ""},
        {"largest small count", "start_screen_watch", {{"monitorId", 4294967295ull}}, false, ""},
        {"largest count", "report_practice_voice_usage",
         {{"reservationId", "r"}, {"totalTokens", 18446744073709551615ull}}, false, ""},
        {"no arguments ignore a bytes payload", "quit", nullptr, true, ""},
    };
    for (const auto& c : cases) {
        const auto got = decode_error(c.command, c.payload, c.bytes);
        // The part after the colon describes the exact decoding problem and is not fixed here. The
        // length check still demands that some detail follows the prefix.
        if (c.expected.ends_with(": ")) {
            EXPECT_TRUE(got.starts_with(c.expected) && got.size() > c.expected.size()) << c.what << ": " << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.what;
        }
    }
}

TEST(DecodeArgs, GivesTypedValues) {
    auto args = decode_args(spec("open_detached_note_window"), {{"noteId", "n1"}, {"width", 300}}, false);
    EXPECT_EQ(args.string("noteId"), "n1");
    // The whole number 300 is accepted where a double is wanted, while the absent height and title
    // come back empty instead of raising an error.
    EXPECT_EQ(args.optional<double>("width"), 300.0);
    EXPECT_FALSE(args.optional<double>("height"));
    EXPECT_FALSE(args.optional<std::string>("title"));
}

struct DispatchFixture : ::testing::Test {
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 2};
    App app{platform, events, runtime, AppPaths{}};
    // Starts with all the names and no bodies, so a test sees exactly the bodies it registers
    // itself.
    CommandTable table{command_specs()};

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> answers;

    // Turns a result into one line of text: the tag, then the value as JSON or "err:" with the
    // error. JSON text keeps its quotes, hence sync="..." in the expectations. The lock is needed
    // because async answers can arrive while the test thread is reading.
    shell::Responder collect(std::string tag) {
        return [this, tag](shell::CommandResult r) {
            std::lock_guard lock(mutex);
            answers.push_back(tag + "=" + (r.ok ? r.value.dump() : "err:" + r.error));
            changed.notify_all();
        };
    }
    // Returns false when fewer than n answers have come within 10 seconds. Callers assert on it
    // before they index into the answers.
    bool wait_for_answers(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return answers.size() >= n; });
    }
    // The result says whether the name was taken, not whether the command succeeded; failures
    // arrive through the responder. The dispatcher is local and gone by the time a slow async body
    // finishes, while the app and table live on in the fixture.
    bool dispatch(const std::string& name, nlohmann::json args, const std::string& tag, std::string window = platform::k_main_window) {
        Dispatcher dispatcher(app, table);
        shell::Invocation call{window, name, std::move(args), false, {}};
        auto respond = collect(tag);
        return dispatcher.dispatch(std::move(call), respond);
    }
};

TEST_F(DispatchFixture, ASlowAsyncCommandDoesNotDelayASyncOne) {
    table.async("check_for_update", [](CommandCall&) -> boost::asio::awaitable<CommandValue> {
        // The timer suspends the coroutine for 300 ms without blocking a thread, which leaves a
        // clear gap for the sync answer to come first.
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(300));
        co_await timer.async_wait(boost::asio::use_awaitable);
        co_return "slow";
    });
    table.sync("get_version", [](CommandCall& call) { return nlohmann::json("1.3.4 for " + call.window); });
    EXPECT_TRUE(dispatch("check_for_update", nlohmann::json::object(), "async"));
    EXPECT_TRUE(dispatch("get_version", nlohmann::json::object(), "sync", "listen"));
    // The sync answer is in before dispatch returned; the async one comes later.
    {
        std::lock_guard lock(mutex);
        // There is no wait before this check, so it passes only if the sync body answered inside
        // dispatch and the async one has not finished. The text also shows that the calling
        // window's label reached the body.
        EXPECT_EQ(answers, std::vector<std::string>{"sync=\"1.3.4 for listen\""});
    }
    ASSERT_TRUE(wait_for_answers(2));
    EXPECT_EQ(answers[1], "async=\"slow\"");
}

TEST_F(DispatchFixture, UnknownNamesAreNotTakenAndUnbuiltOnesSaySo) {
    // Names must match exactly: a capital letter or a trailing space makes them unknown. Such a
    // call returns false and leaves no answer, so the two answers below belong to the known
    // commands.
    EXPECT_FALSE(dispatch("Get_notes", nlohmann::json::object(), "x"));
    EXPECT_FALSE(dispatch("get_notes ", nlohmann::json::object(), "x"));
    // A listed command without a body is still taken, and the caller gets an error as its answer
    // instead of silence.
    EXPECT_TRUE(dispatch("get_version", nlohmann::json::object(), "sync"));
    EXPECT_TRUE(dispatch("check_for_update", nlohmann::json::object(), "async"));
    ASSERT_TRUE(wait_for_answers(2));
    EXPECT_EQ(answers[0], "sync=err:get_version is not available yet");
    EXPECT_EQ(answers[1], "async=err:check_for_update is not available yet");
}

TEST_F(DispatchFixture, ABadArgumentStopsTheCallBeforeTheBody) {
    bool ran = false;
    table.sync("cleanup_old_notes", [&](CommandCall&) {
        ran = true;
        return nlohmann::json(0);
    });
    // The fraction fails during decoding, so dispatch still returns true and the error is the
    // answer, but the body never runs.
    EXPECT_TRUE(dispatch("cleanup_old_notes", {{"autoDeleteDays", 1.5}}, "x"));
    EXPECT_FALSE(ran);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].starts_with("x=err:invalid args `autoDeleteDays` for command `cleanup_old_notes`: "));
}

// The text of a CommandError reaches the caller unchanged from either kind of body, with no prefix
// added.
TEST_F(DispatchFixture, ABodyErrorIsTheAnswer) {
    table.sync("get_version", [](CommandCall&) -> nlohmann::json { throw CommandError("request_limit"); });
    table.async("check_for_update", [](CommandCall&) -> boost::asio::awaitable<CommandValue> {
        throw CommandError("Session already active");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the plain call itself, not the awaited body that this test is about.
        co_return nullptr;
    });
    dispatch("get_version", nlohmann::json::object(), "sync");
    dispatch("check_for_update", nlohmann::json::object(), "async");
    ASSERT_TRUE(wait_for_answers(2));
    EXPECT_EQ(answers[0], "sync=err:request_limit");
    EXPECT_EQ(answers[1], "async=err:Session already active");
}

// Mistakes in registration raise std::logic_error: an unknown name, a sync body for an async
// command, and a second body for the same name. The first registration of "quit" must succeed for
// the last check to mean anything.
TEST(CommandTableRegistration, RefusesNamesOutsideTheTableAndWrongKinds) {
    CommandTable table{command_specs()};
    EXPECT_THROW(table.sync("not_a_command", [](CommandCall&) { return nlohmann::json(); }), std::logic_error);
    EXPECT_THROW(table.sync("check_for_update", [](CommandCall&) { return nlohmann::json(); }), std::logic_error);
    table.sync("quit", [](CommandCall&) { return nlohmann::json(); });
    EXPECT_THROW(table.sync("quit", [](CommandCall&) { return nlohmann::json(); }), std::logic_error);
}

}  // namespace
}  // namespace vorn
