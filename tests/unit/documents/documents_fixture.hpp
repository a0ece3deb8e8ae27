/*
 * Runs the documents commands against a real database in a temporary folder, with a local test
 * server as the backend. The constructor starts the server, publishes its address in the
 * environment, builds the app, opens the database and registers the commands, in that order. Tests
 * then use call or error_of to run a command. The SQL helpers plant rows and read them back
 * through the same connection the app holds.
 */
#pragma once

#include "app/command_specs.hpp"
#include "core/app.hpp"
#include "core/command_table.hpp"
#include "app/inline_commands.hpp"
#include "documents/commands.hpp"
#include "documents/resume_db.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/window_labels.hpp"
#include "services/test_services.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"

#include <SQLiteCpp/Statement.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace vorn::documents {

// The documents commands over a real resume.db in a temporary folder, with
// the local test services as the backend.
struct DocumentsFixture : ::testing::Test {
    // Comes first, so the server is running and its address is known before the constructor body
    // needs it. Being optional, it can be stopped before the rest is torn down.
    std::optional<test_services::TestServices> server{std::in_place};
    std::filesystem::path dir;
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 4};
    std::optional<App> app;
    CommandTable table{command_specs()};
    // Borrowed, not owned: it points at the database that app adopted, so it is valid only while
    // app lives.
    ResumeDb* store = nullptr;

    DocumentsFixture() {
        char pattern[] = "/tmp/vorn-documents-XXXXXX";
        dir = ::mkdtemp(pattern);
        ::setenv("VORN_API_URL_DEV", server->base_url().c_str(), 1);
        // Built here and not as a plain member, because it needs the folder made above, and the
        // address variable should be set first.
        app.emplace(platform, events, runtime, AppPaths{dir / "data", resources_dir()});
        store = &app->adopt(open_resume_db(dir / "data"));
        register_commands(table);
        app::register_commands(table);
    }
    ~DocumentsFixture() override {
        server.reset();
        // Members are destroyed in reverse, app before runtime, so work still running could
        // outlive the app. Shutting down here ends it while app and store exist.
        runtime.shutdown();
        ::unsetenv("VORN_API_URL_DEV");
        std::filesystem::remove_all(dir);
    }

    // The build tree's resources folder, which holds the PDF engine.
    static std::filesystem::path resources_dir() {
        // The environment variable wins over the folder compiled into the test.
        const char* from_env = std::getenv("VORN_TEST_RESOURCES");
        return from_env ? std::filesystem::path(from_env) : std::filesystem::path(VORN_TEST_RESOURCES_DIR);
    }

    // The command's answer; its error text as a thrown CommandError.
    nlohmann::ordered_json call(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
        const auto* entry = table.find(command);
        // Arguments go through the command's own spec, so wrong ones fail here as they would in
        // the app. The call's data must live until the command ends, and it does, because this
        // method waits for it.
        CommandCall c{*app, platform::k_main_window, decode_args(*entry->spec, args, false)};
        if (entry->sync) return entry->sync(c);
        // The coroutine runs on the runtime's threads while the test's thread blocks in get(),
        // which rethrows its exception. Main-thread tasks are not run meanwhile, so a command must
        // not wait for one.
        return boost::asio::co_spawn(runtime.io(), entry->async(c), boost::asio::use_future).get();
    }
    // The error text, or "" when the command succeeded.
    std::string error_of(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
        try {
            call(command, args);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    void exec(const std::string& sql) {
        store->connection().with([&](SQLite::Database& db) { db.exec(sql); });
    }
    std::string text(const std::string& sql) {
        return store->connection().with([&](SQLite::Database& db) {
            SQLite::Statement q(db, sql);
            // Gives the first column of the first row. No row and a NULL value get different
            // marks, so a test can tell a deleted row from an emptied one.
            if (!q.executeStep()) return std::string("<none>");
            return q.getColumn(0).isNull() ? std::string("<null>") : q.getColumn(0).getString();
        });
    }
    std::string summary() { return text("SELECT content FROM context_summary WHERE id = 1"); }
    void put_summary(const std::string& content = "cached") {
        // The fixed id 1 keeps this to one row, the one summary() reads. The fixed time makes
        // repeated calls with the same content leave the same row.
        exec("INSERT OR REPLACE INTO context_summary (id, content, updatedAt) VALUES (1, '" + content + "', 1)");
    }
    // Every row of the three tables and the AUTOINCREMENT sequence, for "nothing changed".
    std::string snapshot() {
        return store->connection().with([&](SQLite::Database& db) {
            std::string out;
            // Thumbnails are binary, so hex() makes them printable. The sequence table remembers
            // the highest id given out, so an insert that was deleted again still shows as a
            // change.
            for (const char* sql : {"SELECT id, fileName, content, updatedAt, hex(thumbnail) FROM resume",
                                    "SELECT id, fileName, content, updatedAt, hex(thumbnail) FROM context_attachments",
                                    "SELECT id, content, updatedAt FROM context_summary",
                                    "SELECT name, seq FROM sqlite_sequence"}) {
                SQLite::Statement q(db, sql);
                while (q.executeStep()) {
                    for (int i = 0; i < q.getColumnCount(); ++i) out += q.getColumn(i).getString() + "|";
                    out += "\n";
                }
                // Marks the end of each table, so rows of neighbouring tables cannot run together
                // and look the same.
                out += "--\n";
            }
            return out;
        });
    }
};

}  // namespace vorn::documents
