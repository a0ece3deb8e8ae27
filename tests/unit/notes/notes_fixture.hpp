#pragma once

#include "app/command_specs.hpp"
#include "core/app.hpp"
#include "core/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/inline_commands.hpp"
#include "notes/commands.hpp"
#include "notes/notes_db.hpp"
#include "platform/headless/headless_platform.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorn::notes {

using Json = nlohmann::ordered_json;

// The notes commands through the real dispatcher over a real notes.db in a
// temporary folder, with an injected clock and every event recorded.
struct NotesFixture : ::testing::Test {
    struct Event {
        std::string name;
        Json payload;
        bool broadcast = false;
    };
    struct Answer {
        bool ok = false;
        Json value;
        std::string error;
    };

    std::filesystem::path dir = [] {
        char pattern[] = "/tmp/vorn-notes-XXXXXX";
        return std::filesystem::path(::mkdtemp(pattern));
    }();
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{1, 1};
    App app{platform, events, runtime, AppPaths{dir, {}}};
    CommandTable table{command_specs()};
    NotesDb* db = nullptr;
    std::int64_t now = 1'700'000'000'000;  // the clock, in ms since the epoch

    std::mutex mutex;
    std::vector<Event> seen;

    NotesFixture() {
        db = &app.adopt(open_notes_db(dir));
        db->set_clock([this] {
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(now));
        });
        register_commands(table);
        app::register_commands(table);
        events.set_observer([this](const std::string& name, const Json& payload, const std::optional<std::string>& target) {
            std::lock_guard lock(mutex);
            seen.push_back({name, payload, !target.has_value()});
        });
    }
    ~NotesFixture() override {
        runtime.shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Dispatches one call; `answered` gets its answer, from whichever thread gives it.
    void send(const std::string& command, nlohmann::json args, std::function<void(Answer)> answered) {
        Dispatcher dispatcher(app, table);
        shell::Responder respond = [answered = std::move(answered)](shell::CommandResult r) {
            // Listings answer their value as JSON text.
            answered(Answer{r.ok, r.text ? Json::parse(*r.text) : r.value, r.error});
        };
        EXPECT_TRUE(dispatcher.dispatch(shell::Invocation{"notes", command, std::move(args), false, {}}, respond));
    }

    Answer call(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
        auto answer = std::make_shared<std::promise<Answer>>();
        send(command, std::move(args), [answer](Answer a) { answer->set_value(std::move(a)); });
        return answer->get_future().get();
    }

    // The answer of a command that must succeed.
    Json ok(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
        Answer a = call(command, std::move(args));
        EXPECT_TRUE(a.ok) << command << ": " << a.error;
        return a.value;
    }

    // The error text of a command that must fail.
    std::string err(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
        Answer a = call(command, std::move(args));
        EXPECT_FALSE(a.ok) << command << " answered " << a.value.dump();
        return a.error;
    }

    // The events since the last call, every one broadcast to all windows.
    std::vector<Event> take_events() {
        std::lock_guard lock(mutex);
        std::vector<Event> out;
        out.swap(seen);
        for (const auto& e : out) EXPECT_TRUE(e.broadcast) << e.name;
        return out;
    }

    // Straight to the file, beside the commands.
    void exec(const std::string& sql) {
        db->connection().with([&](SQLite::Database& c) { c.exec(sql); });
    }
    std::vector<std::string> column(const std::string& sql) {
        return db->connection().with([&](SQLite::Database& c) {
            SQLite::Statement query(c, sql);
            std::vector<std::string> out;
            while (query.executeStep())
                out.push_back(query.getColumn(0).isNull() ? "NULL" : query.getColumn(0).getString());
            return out;
        });
    }
};

}  // namespace vorn::notes
