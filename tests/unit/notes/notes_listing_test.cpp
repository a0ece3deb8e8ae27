/*
 * Holds the note listings to three promises: their text equals what the record tree serialises to,
 * one row that cannot be mapped turns the whole answer into an error, and a slow listing does not
 * hold up a call sent after it. Rows with odd values go in by raw SQL; the same table is then read
 * once through the dispatcher and once by a direct query, and the two texts are compared. The
 * ordering test instead keeps the store's connection busy from a second thread.
 */
#include "notes_fixture.hpp"

#include "notes/note.hpp"
#include "support/strict_json.hpp"

#include <condition_variable>
#include <future>
#include <thread>

namespace vorn::notes {
namespace {

using NotesListings = NotesFixture;

// The page's text of one call, as the shell hands it over.
std::string page_text(NotesFixture& f, const std::string& command, nlohmann::json args) {
    Dispatcher dispatcher(f.app, f.table);
    // Shared because the responder is stored as a copyable function and may run on another thread.
    // The get below blocks until it has been called, so a command that never answers hangs the
    // test instead of failing it.
    auto text = std::make_shared<std::promise<std::string>>();
    shell::Responder respond = [text](shell::CommandResult r) { text->set_value(shell::answer_text(std::move(r))); };
    EXPECT_TRUE(dispatcher.dispatch(shell::Invocation{"notes", command, std::move(args), false, {}}, respond));
    return text->get_future().get();
}

// The same rows mapped to records and serialised as a tree, in the page's envelope.
std::string tree_text(NotesFixture& f, const std::string& where) {
    const Json notes = f.db->connection().with([&](SQLite::Database& c) {
        // The sort must match the listings' own, since whole texts are compared and not sets of
        // rows.
        SQLite::Statement query(c, std::string("SELECT ") + k_note_columns + " FROM notes " + where +
                                       " ORDER BY createdAt DESC");
        Json out = Json::array();
        while (query.executeStep()) out.push_back(note_json(read_note_row(query)));
        return out;
    });
    Json envelope = Json::object();
    envelope["ok"] = notes;
    return support::json_text(envelope);
}

// The four createdAt values differ, so newest first gives bytes, plain, empty, controls with no
// tie to settle. In the bytes row, content holds two NULs around a euro sign, while the other
// casts break UTF-8 in different ways: a stray FF and a cut-off C3, an encoded surrogate, a
// truncated four-byte sequence, an overlong slash and a code point above U+10FFFF.
TEST_F(NotesListings, AnswerTheTextTheRecordTreeWrites) {
    // Odd texts straight into the file: invalid UTF-8, a NUL, controls, the
    // 64-bit extremes, empty texts, a favourite stored as 7.
    exec("INSERT INTO notes (id, title, content, tags, noteType, status, transcript, duration, createdAt, updatedAt, "
         "favorite, archived, color, typeLabel, folderId, qa) VALUES "
         "('plain', 'Kick-off', '<p>budget</p>', 'a,b', 'manual', 'ready', NULL, NULL, 5, 6, 0, 0, NULL, NULL, NULL, NULL),"
         "('empty', '', '', '', 'manual', '', '', 0, 4, 4, 1, 1, '', '', '', ''),"
         "('bytes', CAST(X'61FF62C3' AS TEXT), CAST(X'6100E282AC0062' AS TEXT), CAST(X'EDA080' AS TEXT), 'automatic', "
         "'ready', CAST(X'F09F98' AS TEXT), -9223372036854775808, 9223372036854775807, -9223372036854775808, 7, 0, "
         "CAST(X'C0AF' AS TEXT), 'x', 'folder', CAST(X'F4908080' AS TEXT)),"
         "('controls', '\"quoted\" \\ back', char(8, 9, 10, 12, 13, 1, 31, 127), 'é€😀', 'automatic', 'error', "
         "'USER: ' || char(8232) || 'REMOTE: 🎙️', 1800, -1, 3, 0, 1, '#ff0000', 'Interview', NULL, '[{\"q\":1}]')");
    struct Case {
        const char* command;
        nlohmann::json args;
        std::string where;
    };
    // Each where text restates the command's filter in SQL. The query "a" finds bytes and
    // controls; plain has an a in its tags, but tags are not searched, and its NULL transcript
    // matches nothing.
    const std::vector<Case> cases = {
        {"get_notes", nlohmann::json::object(), ""},
        {"search_notes", {{"query", ""}}, ""},
        {"search_notes", {{"query", "a"}}, "WHERE title LIKE '%a%' OR content LIKE '%a%' OR transcript LIKE '%a%'"},
        {"filter_notes", {{"noteType", "automatic"}}, "WHERE noteType = 'automatic'"},
        {"filter_notes", {{"status", "ready"}}, "WHERE status = 'ready'"},
        {"get_manual_notes", nlohmann::json::object(), "WHERE noteType = 'manual'"},
        {"get_automatic_notes", nlohmann::json::object(), "WHERE noteType = 'automatic'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        EXPECT_EQ(page_text(*this, c.command, c.args), tree_text(*this, c.where));
    }
}

TEST_F(NotesListings, ARowThatDoesNotMapFailsTheWholeListing) {
    // The good row is the newer one, so it is read before the bad one fails: nothing of it may
    // show in the answer.
    exec("INSERT INTO notes (id, title, content, noteType, status, createdAt, updatedAt) VALUES "
         "('good', 't', 'c', 'manual', 'ready', 2, 2), ('bad', 't', 'c', 'manual', 'ready', 1, 1)");
    exec("UPDATE notes SET favorite = 'yes' WHERE id = 'bad'");
    EXPECT_EQ(page_text(*this, "get_notes", nlohmann::json::object()),
              R"({"err":"Invalid column type Text at index: 10, name: favorite"})");
}

// The listing waits for the store's lock, held here by another thread; the
// call sent right behind it is answered meanwhile. A listing run inside the
// dispatch would answer first, once the lock is let go.
TEST_F(NotesListings, ACallSentBehindAListingIsAnsweredFirst) {
    table.sync("get_version", [](CommandCall&) -> CommandValue { return "1.0.0"; });
    ok("create_note", {{"title", "t"}, {"content", "c"}});

    std::promise<void> holding;
    std::promise<void> release;
    std::thread holder([&] {
        db->connection().with([&](SQLite::Database&) {
            holding.set_value();
            // Bounded, so that a listing run on the dispatching thread gets the lock after five
            // seconds and fails the order check, instead of blocking the test for good.
            release.get_future().wait_for(std::chrono::seconds(5));
        });
    });
    // Nothing is sent until the lock is certainly taken; otherwise the listing could slip in
    // first.
    holding.get_future().wait();

    std::mutex order_mutex;
    std::condition_variable answered;
    std::vector<std::string> order;
    // The returned callback copies the name but refers to the mutex, the condition and the list,
    // so these must outlive both answers.
    auto record = [&](const std::string& name) {
        return [&, name](Answer a) {
            EXPECT_TRUE(a.ok) << name << ": " << a.error;
            std::lock_guard lock(order_mutex);
            order.push_back(name);
            answered.notify_all();
        };
    };
    send("get_notes", nlohmann::json::object(), record("get_notes"));
    send("get_version", nlohmann::json::object(), record("get_version"));
    {
        // Waiting for one answer before the release shows that get_version needed no lock:
        // get_notes cannot have answered yet.
        std::unique_lock lock(order_mutex);
        answered.wait_for(lock, std::chrono::seconds(10), [&] { return !order.empty(); });
    }
    release.set_value();
    holder.join();
    std::unique_lock lock(order_mutex);
    answered.wait_for(lock, std::chrono::seconds(10), [&] { return order.size() == 2; });
    EXPECT_EQ(order, (std::vector<std::string>{"get_version", "get_notes"}));
}

}  // namespace
}  // namespace vorn::notes
