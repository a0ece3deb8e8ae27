/*
 * Gives realtime tests an app whose commands can be called by name and whose emitted events are
 * kept for checking. The constructor opens the databases in a temporary folder, registers the
 * commands and hooks an observer on the bus. A test then makes a session live, calls commands, and
 * compares what was queued on the writer channel and what was emitted. Tests and commands share
 * the session state, which both reach through its accessor.
 */
#pragma once

#include "core/app.hpp"
#include "app/command_specs.hpp"
#include "core/command_table.hpp"
#include "documents/resume_db.hpp"
#include "platform/headless/headless_platform.hpp"
#include "realtime/commands.hpp"
#include "realtime/answers/listen_request.hpp"
#include "realtime/context/listen_context_store.hpp"
#include "realtime/session_record/realtime_state.hpp"
#include "realtime/answers/scheduler.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"
#include "usage_outbox/usage_outbox.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vorn::realtime::testing {

// The app with the listening session's states, resume.db and usage-outbox.db
// in a temporary folder, the realtime commands and every emitted event.
struct RealtimeFixture : ::testing::Test {
    std::filesystem::path dir;
    // Declaration order matters: events is built on platform, and app on platform, events and
    // runtime, so app must stay below those three.
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 4};
    App app{platform, events, runtime, AppPaths{}};
    CommandTable table{command_specs()};
    // Set in the constructor to objects that app holds; the fixture does not own them and must not
    // delete them.
    RealtimeState* state = nullptr;
    ListenContextStore* store = nullptr;
    documents::ResumeDb* resume_db = nullptr;
    usage_outbox::UsageOutbox* outbox = nullptr;

    // Guards emitted, because async commands run on the runtime's threads and may emit while the
    // test thread reads.
    std::mutex emitted_mutex;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> emitted;

    RealtimeFixture() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a string literal.
        char pattern[] = "/tmp/vorn-realtime-XXXXXX";
        dir = ::mkdtemp(pattern);
        state = &app.manage<RealtimeState>();
        store = &app.manage<ListenContextStore>();
        resume_db = &app.adopt(documents::open_resume_db(dir));
        outbox = &app.adopt(usage_outbox::open_usage_outbox(dir));
        register_commands(table);
        events.set_observer([this](const std::string& name, const nlohmann::ordered_json& payload, const auto&) {
            std::lock_guard lock(emitted_mutex);
            emitted.emplace_back(name, payload);
        });
    }
    ~RealtimeFixture() override {
        runtime.shutdown();
        // The observer captures this fixture, and emitted is destroyed before events, so the hook
        // has to go before the members do.
        events.set_observer({});
        std::filesystem::remove_all(dir);
    }

    // Runs a command as the dispatcher would: decoded arguments, then the
    // body; the error text, or the value.
    struct Answer {
        bool ok = false;
        nlohmann::ordered_json value;
        std::string error;
    };
    Answer call(std::string_view name, const nlohmann::json& payload = nlohmann::json::object()) {
        const auto* entry = table.find(name);
        if (!entry || (!entry->sync && !entry->async)) return {false, nullptr, "not registered"};
        try {
            CommandCall command{app, "listen", decode_args(*entry->spec, payload, false)};
            if (entry->sync) return {true, entry->sync(command), ""};
            // Blocks the test until the coroutine ends; get() rethrows what it threw, so async
            // failures reach the same catch as sync ones.
            return {true, boost::asio::co_spawn(runtime.io(), entry->async(command), boost::asio::use_future).get(), ""};
        } catch (const std::exception& e) {
            return {false, nullptr, e.what()};
        }
    }

    // Copies the names and leaves the events in place, so a later check sees them again unless
    // clear_events() runs first.
    std::vector<std::string> event_names() {
        std::lock_guard lock(emitted_mutex);
        std::vector<std::string> names;
        for (const auto& [name, payload] : emitted) names.push_back(name);
        return names;
    }
    void clear_events() {
        std::lock_guard lock(emitted_mutex);
        emitted.clear();
    }

    // A live session whose writer channel the test drains.
    std::shared_ptr<WriterChannel> go_live(std::vector<std::string> languages = {}) {
        auto channel = std::make_shared<WriterChannel>();
        state->session.with([&](RealtimeSession& s) {
            s.writer = WriterSender(channel);
            s.active = true;
            s.context_json = "null";
            s.transcription_languages = std::move(languages);
        });
        return channel;
    }

    void exec_resume_db(const std::string& sql) {
        resume_db->connection().with([&](SQLite::Database& db) { db.exec(sql); });
    }
};

}  // namespace vorn::realtime::testing
