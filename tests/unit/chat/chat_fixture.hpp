/*
 * Runs chat commands against a local HTTP server and records the events they emit. A test scripts
 * a reply on the server, calls run() and then reads chunks() and ends(). The commands run on the
 * runtime's threads and emit from there, so the recorded list is guarded by a mutex, while run()
 * blocks until the command is done.
 */
#pragma once

#include "core/app.hpp"
#include "app/command_specs.hpp"
#include "core/command_table.hpp"
#include "chat/commands.hpp"
#include "platform/headless/headless_platform.hpp"
#include "services/test_services.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorn::chat {

// The chat commands against the local test services, with every event the
// app emits recorded with its target.
struct ChatFixture : ::testing::Test {
    struct Event {
        std::string name;
        nlohmann::ordered_json payload;
        std::optional<std::string> target;
    };

    // Destroyed first, so a stalled stream ends before the runtime stops.
    std::optional<test_services::TestServices> server{std::in_place};
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 4};
    App app{platform, events, runtime, AppPaths{}};
    CommandTable table{command_specs()};
    std::mutex mutex;
    std::vector<Event> seen;

    // The environment variable sends the commands' requests to the local server, so it is set
    // before any command can run; the destructor clears it once the runtime has stopped.
    ChatFixture() {
        ::setenv("VORN_API_URL_DEV", server->base_url().c_str(), 1);
        register_commands(table);
        events.set_observer([this](const std::string& name, const nlohmann::ordered_json& payload,
                                   const std::optional<std::string>& target) {
            std::lock_guard lock(mutex);
            seen.push_back({name, payload, target});
        });
    }
    ~ChatFixture() override {
        server.reset();
        runtime.shutdown();
        ::unsetenv("VORN_API_URL_DEV");
    }

    // The command's error text, or "" when it answered null.
    std::string run(const std::string& command, const nlohmann::json& args, const std::string& window = "input") {
        const auto* entry = table.find(command);
        try {
            CommandCall call{app, window, decode_args(*entry->spec, args, false)};
            // get() blocks this thread and rethrows what the coroutine threw, which becomes the
            // returned text. Waiting here also keeps call and args alive for as long as the
            // coroutine uses them.
            auto answer = boost::asio::co_spawn(runtime.io(), entry->async(call), boost::asio::use_future).get();
            EXPECT_TRUE(answer.is_null());
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    // Returns a copy, so that callers can go through it without holding the lock while the runtime
    // may still add events.
    std::vector<Event> events_seen() {
        std::lock_guard lock(mutex);
        return seen;
    }
    std::vector<std::string> chunks() {
        std::vector<std::string> texts;
        for (const auto& e : events_seen())
            if (e.name == "text-chat-chunk") texts.push_back(e.payload.get<std::string>());
        return texts;
    }
    std::vector<nlohmann::ordered_json> ends() {
        std::vector<nlohmann::ordered_json> payloads;
        for (const auto& e : events_seen())
            if (e.name == "text-chat-end") payloads.push_back(e.payload);
        return payloads;
    }
    void clear_events() {
        std::lock_guard lock(mutex);
        seen.clear();
    }

    static nlohmann::json ask(const std::string& question) {
        return {{"messages", nlohmann::json::array({{{"role", "user"}, {"content", question}}})},
                {"token", test_services::TestServices::k_default_token}};
    }
};

// A body sent as these chunks, one after the other.
inline test_services::Reply streamed(std::vector<std::string> chunks, bool truncate = false) {
    test_services::Reply reply{.headers = {{"Content-Type", "text/event-stream"}}, .truncate = truncate};
    // Each entry is a wait and then the text to send; 0 ms sends the chunks without a pause.
    for (auto& c : chunks) reply.chunks.emplace_back(std::chrono::milliseconds(0), std::move(c));
    return reply;
}

}  // namespace vorn::chat
