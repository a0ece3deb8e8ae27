#pragma once

#include "app/command_specs.hpp"
#include "core/app.hpp"
#include "core/command_table.hpp"
#include "platform/headless/headless_platform.hpp"
#include "services/test_services.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"
#include "training/commands.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace vorn::training {

// What a command answered: its result, or its error text.
struct Answer {
    std::optional<nlohmann::ordered_json> ok;
    std::string error;
};

// The practice commands against the local test services.
struct PracticeFixture : ::testing::Test {
    static constexpr const char* k_chat_path = "/api/ai/openai/stream";
    static constexpr const char* k_company_path = "/api/context/company";
    static constexpr const char* k_token = test_services::TestServices::k_default_token;

    // Destroyed first, so a stalled reply ends before the runtime stops.
    std::optional<test_services::TestServices> server{std::in_place};
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 4};
    App app{platform, events, runtime, AppPaths{}};
    CommandTable table{command_specs()};

    PracticeFixture() {
        ::setenv("VORN_API_URL_DEV", server->base_url().c_str(), 1);
        register_commands(table);
    }
    ~PracticeFixture() override {
        server.reset();
        runtime.shutdown();
        ::unsetenv("VORN_API_URL_DEV");
    }

    // The command through the table, its arguments decoded as the bridge does.
    Answer command(const std::string& name, const nlohmann::json& args) {
        const auto* entry = table.find(name);
        try {
            CommandCall call{app, "practice", decode_args(*entry->spec, args, false)};
            return {boost::asio::co_spawn(runtime.io(), entry->async(call), boost::asio::use_future).get(), ""};
        } catch (const std::exception& e) {
            return {std::nullopt, e.what()};
        }
    }

    // A practice operation called directly (with a shortened time-out, say).
    template <class Task>
    Answer await(Task task) {
        try {
            return {boost::asio::co_spawn(runtime.io(), std::move(task), boost::asio::use_future).get(), ""};
        } catch (const std::exception& e) {
            return {std::nullopt, e.what()};
        }
    }

    // The relay streams `content` in deltas of `piece` bytes, then "stop" and "[DONE]".
    void script_content(const std::string& content, std::size_t piece = 1000) {
        test_services::Reply reply{.headers = {{"Content-Type", "text/event-stream"}}};
        for (std::size_t from = 0; from < content.size() || from == 0; from += piece) {
            nlohmann::json choice = {{"index", 0}, {"delta", {{"content", content.substr(from, piece)}}}};
            nlohmann::json delta = {{"choices", nlohmann::json::array({choice})}};
            reply.chunks.emplace_back(std::chrono::milliseconds(0),
                                      "data: " + delta.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n");
            if (content.empty()) break;
        }
        reply.chunks.emplace_back(std::chrono::milliseconds(0),
                                  "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n");
        reply.chunks.emplace_back(std::chrono::milliseconds(0), "data: [DONE]\n\n");
        server->script("POST", k_chat_path, std::move(reply));
    }

    // The user message and the system prompt of the one chat request sent.
    struct SentChat {
        test_services::RecordedRequest request;
        nlohmann::json body;
        std::string system;
        std::string user;
    };
    SentChat sent_chat() {
        auto sent = server->requests_to(k_chat_path);
        EXPECT_EQ(sent.size(), 1u);
        if (sent.empty()) return {};
        auto body = nlohmann::json::parse(sent[0].body);
        return {sent[0], body, body["messages"][0]["content"].get<std::string>(),
                body["messages"][1]["content"].get<std::string>()};
    }
};

// `unit` repeated until the text holds `bytes` bytes (unit must divide it).
inline std::string text_of_bytes(std::size_t bytes, const std::string& unit = "x") {
    std::string text;
    while (text.size() + unit.size() <= bytes) text += unit;
    while (text.size() < bytes) text += "x";
    return text;
}

}  // namespace vorn::training
