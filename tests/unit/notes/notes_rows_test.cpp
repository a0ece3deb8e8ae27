/*
 * Checks what the note commands write, answer and announce, and that a failing call leaves neither
 * a changed row nor an event behind. A typical test creates a note through the dispatcher, drains
 * the recorded events, makes the call under test and then compares three views of the result: the
 * answer, the event payload and a fresh get_notes. Time comes from the fixture's now, which tests
 * set by hand to tell one write from the next. Raw SQL plants bad values and a trigger that the
 * commands themselves would not produce.
 */
#include "notes_fixture.hpp"

#include "notes/note_rows.hpp"

#include <regex>

namespace vorn::notes {
namespace {

// The third group must start with 4, the version, and the fourth with 8, 9, a or b, the variant.
// Upper-case hex does not match.
const std::regex k_uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// Json is the ordered kind, so items come out in the order they were inserted and the result can
// be compared as a sequence.
std::vector<std::string> keys(const Json& record) {
    std::vector<std::string> out;
    for (const auto& item : record.items()) out.push_back(item.key());
    return out;
}

using NotesRows = NotesFixture;

TEST_F(NotesRows, InsertFillsTheDefaultsAndAnswersTheSixteenKeysInOrder) {
    // The spaces around the title are there to show up if any step trims it.
    const Json note = ok("create_note", {{"title", "  Standup  "}, {"content", "<p>x</p>"}});
    EXPECT_EQ(keys(note), (std::vector<std::string>{"id", "title", "content", "tags", "noteType", "status",
                                                     "transcript", "duration", "createdAt", "updatedAt", "favorite",
                                                     "archived", "color", "typeLabel", "folderId", "qa"}));
    EXPECT_TRUE(std::regex_match(note["id"].get<std::string>(), k_uuid_v4));
    // The id is random, so it is taken from the answer itself; its form was checked just above.
    // With no createdAt given, both times come from the clock and are equal.
    const Json expected = {{"id", note["id"]},        {"title", "  Standup  "}, {"content", "<p>x</p>"},
                           {"tags", nullptr},         {"noteType", "manual"},   {"status", "ready"},
                           {"transcript", nullptr},   {"duration", nullptr},    {"createdAt", now},
                           {"updatedAt", now},        {"favorite", false},      {"archived", false},
                           {"color", nullptr},        {"typeLabel", nullptr},   {"folderId", nullptr},
                           {"qa", nullptr}};
    EXPECT_EQ(note, expected);

    auto events = take_events();
    // An assert and not an expect, because the next lines index into the list.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "notes:created");
    EXPECT_EQ(events[0].payload, note);
    // What the file holds reads back as the answer did: nothing was trimmed.
    EXPECT_EQ(ok("get_notes"), Json::array({note}));
}

TEST_F(NotesRows, InsertStoresEveryGivenValueAsGiven) {
    const Json note = ok("create_note", {{"title", "t"},
                                         {"content", "c"},
                                         {"tags", "a,b"},
                                         {"noteType", "automatic"},
                                         {"status", "generating"},
                                         {"transcript", "USER: hi"},
                                         {"duration", 42},
                                         {"createdAt", 5},
                                         {"qa", "[]"}});
    EXPECT_EQ(note["noteType"], "automatic");
    EXPECT_EQ(note["status"], "generating");
    EXPECT_EQ(note["tags"], "a,b");
    EXPECT_EQ(note["transcript"], "USER: hi");
    EXPECT_EQ(note["duration"], 42);
    // A given createdAt wins over the clock, while updatedAt still takes it: 5 against
    // 1,700,000,000,000.
    EXPECT_EQ(note["createdAt"], 5);
    EXPECT_EQ(note["updatedAt"], now);
    EXPECT_EQ(note["qa"], "[]");
    EXPECT_EQ(ok("get_notes"), Json::array({note}));
}

TEST_F(NotesRows, AClockBeforeTheEpochWritesNothing) {
    const Json note = ok("create_note", {{"title", "t"}, {"content", "c"}});
    const Json folder = ok("create_folder", {{"name", "f"}});
    // Drops the two creation events, so that the later check for no events speaks of the failing
    // calls alone.
    take_events();
    // One millisecond before the epoch, a time that has no unsigned distance from it. The clock
    // stays there to the end, so the two listings below must also succeed with it.
    now = -1;
    struct Case {
        const char* command;
        nlohmann::json args;
    };
    // One call for each kind of write that needs the time: the stamps of a new or changed note or
    // folder, and the cut-off age of the cleanup. The arguments are otherwise valid, and the ids
    // exist, so the clock is the sole reason to fail.
    const Case cases[] = {
        {"create_note", {{"title", "t2"}, {"content", "c2"}}},
        {"update_note", {{"id", note["id"]}, {"title", "changed"}}},
        {"create_folder", {{"name", "g"}}},
        {"rename_folder", {{"id", folder["id"]}, {"name", "changed"}}},
        {"cleanup_old_notes", {{"autoDeleteDays", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(err(c.command, c.args), "second time provided was later than self");
    }
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(ok("get_notes"), Json::array({note}));
    EXPECT_EQ(ok("list_folders"), Json::array({folder}));
}

// A note with every clearable column set, then one update per case.
TEST_F(NotesRows, UpdateKeepsWhatIsAbsentOrNullAndClearsOnEmptyText) {
    struct Case {
        const char* what;
        nlohmann::json args;      // beside the id
        nlohmann::json expected;  // the keys that change, beside updatedAt
    };
    // Absent and null both mean keep, so clearing needs a third form, the empty text. It becomes
    // null for color, typeLabel and folderId, but content given as "" is stored as an empty text.
    // A folderId is not checked against the folders, and noteType and qa are ignored without an
    // error.
    const Case cases[] = {
        {"only the id", nlohmann::json::object(), nlohmann::json::object()},
        {"null keeps like absent",
         {{"title", nullptr}, {"content", nullptr}, {"tags", nullptr}, {"status", nullptr}, {"transcript", nullptr},
          {"duration", nullptr}, {"favorite", nullptr}, {"archived", nullptr}, {"createdAt", nullptr},
          {"color", nullptr}, {"typeLabel", nullptr}, {"folderId", nullptr}},
         nlohmann::json::object()},
        {"texts are set untrimmed",
         {{"title", " T "}, {"content", ""}, {"tags", "x"}, {"status", "error"}, {"transcript", "REMOTE: y"}},
         {{"title", " T "}, {"content", ""}, {"tags", "x"}, {"status", "error"}, {"transcript", "REMOTE: y"}}},
        {"numbers and flags", {{"duration", 0}, {"createdAt", 1}, {"favorite", true}, {"archived", true}},
         {{"duration", 0}, {"createdAt", 1}, {"favorite", true}, {"archived", true}}},
        {"flags back to false", {{"favorite", false}}, nlohmann::json::object()},
        {"color cleared", {{"color", ""}}, {{"color", nullptr}}},
        {"color set", {{"color", "blue"}}, {{"color", "blue"}}},
        {"typeLabel cleared", {{"typeLabel", ""}}, {{"typeLabel", nullptr}}},
        {"typeLabel set", {{"typeLabel", "1:1"}}, {{"typeLabel", "1:1"}}},
        {"folderId cleared", {{"folderId", ""}}, {{"folderId", nullptr}}},
        {"folderId set to a folder that does not exist", {{"folderId", "nowhere"}}, {{"folderId", "nowhere"}}},
        {"noteType and qa cannot change", {{"noteType", "automatic"}, {"qa", "[1]"}}, nlohmann::json::object()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case expects get_notes to hold exactly one note, so the previous case's note has to
        // go first.
        exec("DELETE FROM notes");
        now = 1'000;
        const Json created = ok("create_note", {{"title", "t"},
                                                {"content", "c"},
                                                {"tags", "a"},
                                                {"status", "ready"},
                                                {"transcript", "USER: a"},
                                                {"duration", 9},
                                                {"qa", "[]"}});
        // Three distinct times keep the steps apart: created at 1000, labelled at 2000, updated at
        // 3000. An updatedAt still at 2000 would reveal an update that did not stamp the row, even
        // when the id is all it was given.
        now = 2'000;
        Json before = ok("update_note", {{"id", created["id"]},
                                         {"color", "red"},
                                         {"typeLabel", "label"},
                                         {"folderId", "f1"}});
        take_events();

        now = 3'000;
        nlohmann::json args = c.args;
        args["id"] = created["id"];
        const Json after = ok("update_note", args);

        Json expected = before;
        // Starts from the full earlier record and overlays the listed keys, so a column that
        // changes without being listed fails the comparison. For "color cleared" that leaves color
        // null, updatedAt 3000 and the other fourteen keys as they were.
        for (const auto& item : c.expected.items()) expected[item.key()] = item.value();
        expected["updatedAt"] = 3'000;
        EXPECT_EQ(after, expected);
        EXPECT_EQ(ok("get_notes"), Json::array({after}));
        auto events = take_events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "notes:updated");
        EXPECT_EQ(events[0].payload, after);
    }
}

TEST_F(NotesRows, UpdatingAnUnknownIdAnswersNoRowsAndEmitsNothing) {
    const Json note = ok("create_note", {{"title", "t"}, {"content", "c"}});
    take_events();
    // Title and color are both given, so whichever write comes first, it finds no row and must end
    // in this error.
    EXPECT_EQ(err("update_note", {{"id", "missing"}, {"title", "x"}, {"color", "red"}}), "Query returned no rows");
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(ok("get_notes"), Json::array({note}));
}

// A trigger that refuses the colour statement: the earlier statement of the
// same update (title, updatedAt) must go back with it.
TEST_F(NotesRows, AFailingStatementInsideAnUpdateLeavesTheNoteAsItWas) {
    const Json note = ok("create_note", {{"title", "before"}, {"content", "c"}});
    // RAISE(ABORT) undoes the statement that fired it but leaves the transaction's earlier
    // statements in place. The title can therefore come back only if the update rolls back its
    // whole transaction. The trigger fires for updates that name color, which is why the
    // title-only update further down still passes.
    exec("CREATE TRIGGER refuse_colour BEFORE UPDATE OF color ON notes "
         "BEGIN SELECT RAISE(ABORT, 'colour refused'); END");
    take_events();
    // Moves the clock, so that a leaked updatedAt would differ from the stored one.
    now += 60'000;
    EXPECT_EQ(err("update_note", {{"id", note["id"]}, {"title", "after"}, {"color", "red"}}), "colour refused");
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(ok("get_notes"), Json::array({note}));

    // The connection is usable again: no transaction was left open.
    const Json updated = ok("update_note", {{"id", note["id"]}, {"title", "after"}});
    EXPECT_EQ(updated["title"], "after");
    EXPECT_EQ(updated["updatedAt"], now);
}

TEST_F(NotesRows, ARowThatDoesNotConvertFailsTheWholeListing) {
    ok("create_note", {{"title", "good"}, {"content", "c"}});
    // The word cannot be turned into a number, so SQLite keeps it as text in the duration column.
    exec("INSERT INTO notes (id, title, content, noteType, status, duration, createdAt, updatedAt) "
         "VALUES ('bad', 't', 'c', 'manual', 'ready', 'long', 1, 1)");
    const std::string conversion = "Invalid column type Text at index: 7, name: duration";
    // Each of these reads the bad row, whose noteType is manual. The automatic listing is left out
    // because its filter would not reach that row.
    for (const char* command : {"get_notes", "get_manual_notes", "search_notes", "filter_notes"}) {
        SCOPED_TRACE(command);
        nlohmann::json args = nlohmann::json::object();
        if (std::string(command) == "search_notes") args["query"] = "";
        EXPECT_EQ(err(command, args), conversion);
    }
    EXPECT_EQ(err("update_note", {{"id", "bad"}, {"title", "x"}}), conversion);
    // The failed update's read-back rolled its write back.
    EXPECT_EQ(column("SELECT title FROM notes WHERE id = 'bad'"), (std::vector<std::string>{"t"}));
}

TEST_F(NotesRows, APoisonedLockFailsEveryCommandAtOnce) {
    db->connection().poison();
    // The arguments are well formed, so a call cannot fail on them first. The ids do not exist,
    // yet the answer must be the lock's error and not a missing row: the lock is met before any
    // lookup.
    const std::pair<const char*, nlohmann::json> calls[] = {
        {"get_notes", nlohmann::json::object()},
        {"create_note", {{"title", "t"}, {"content", "c"}}},
        {"update_note", {{"id", "x"}}},
        {"delete_note", {{"id", "x"}}},
        {"search_notes", {{"query", "q"}}},
        {"filter_notes", nlohmann::json::object()},
        {"list_folders", nlohmann::json::object()},
        {"create_folder", {{"name", "n"}}},
        {"rename_folder", {{"id", "x"}, {"name", "n"}}},
        {"delete_folder", {{"id", "x"}}},
        {"get_manual_notes", nlohmann::json::object()},
        {"get_automatic_notes", nlohmann::json::object()},
        {"clear_all_notes", nlohmann::json::object()},
        {"cleanup_old_notes", {{"autoDeleteDays", 30}}},
    };
    for (const auto& [command, args] : calls) {
        SCOPED_TRACE(command);
        EXPECT_EQ(err(command, args), "poisoned lock: another task failed inside");
    }
    EXPECT_TRUE(take_events().empty());
}

TEST_F(NotesRows, InsertAndUpdateServeCallersOutsideTheCommands) {
    // These functions are called directly, without a dispatcher, and must still stamp the times
    // and emit the events. They answer a Note, while the event carries its JSON form, hence the
    // note_json in the last comparison.
    NewNote input;
    input.title = "Listen";
    input.content = "";
    input.note_type = "automatic";
    input.status = "generating";
    const Note inserted = insert_note_row(app, *db, input);
    EXPECT_EQ(inserted.note_type, "automatic");
    EXPECT_EQ(inserted.created_at, now);

    now += 5;
    // Fields left unset in the changes are kept, so this touches status, content and the stamp.
    NoteChanges changes;
    changes.status = "ready";
    changes.content = "<h2>Summary</h2>";
    const Note updated = update_note_row(app, *db, inserted.id, changes);
    EXPECT_EQ(updated.status, "ready");
    EXPECT_EQ(updated.content, "<h2>Summary</h2>");
    EXPECT_EQ(updated.updated_at, now);
    auto events = take_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "notes:created");
    EXPECT_EQ(events[1].payload, note_json(updated));
}

}  // namespace
}  // namespace vorn::notes
