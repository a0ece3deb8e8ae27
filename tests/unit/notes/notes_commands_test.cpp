/*
 * Calls the note and folder commands by name with JSON arguments and checks the answer, the rows
 * left behind and the events sent. ok expects success and returns the value, while err expects
 * failure and returns the message. Time comes from the fixture's now, which a test can move by
 * hand, so timestamps are compared exactly. Events pile up until take_events() is called, which is
 * why setup steps end with a call that discards them.
 */
#include "notes_fixture.hpp"

#include "notes/notes_store.hpp"

#include <limits>

namespace vorn::notes {
namespace {

using NotesCommands = NotesFixture;

// 24 × 60 × 60 × 1,000, since the timestamps of notes are in milliseconds.
constexpr std::int64_t k_day_ms = 86'400'000;

// Keeps the order of the listing, so comparing the result checks sorting as well as membership.
std::vector<std::string> titles(const Json& notes) {
    std::vector<std::string> out;
    for (const auto& n : notes) out.push_back(n["title"].get<std::string>());
    return out;
}

std::vector<std::string> names(const Json& folders) {
    std::vector<std::string> out;
    for (const auto& f : folders) out.push_back(f["name"].get<std::string>());
    return out;
}

using Titles = std::vector<std::string>;

TEST_F(NotesCommands, SearchFilterAndFolderOrderOverOneFixture) {
    // The creation times 1 to 4 are set by hand because the clock stands still here, and notes
    // made at the same instant would have no defined order to check.
    ok("create_note", {{"title", "abc plan"}, {"content", "<p>plain words</p>"}, {"createdAt", 1}});
    ok("create_note",
       {{"title", "Meeting"}, {"content", "<h2>Agenda</h2>"}, {"tags", "secret-tag"}, {"createdAt", 2}});
    // The one note with a transcript and the one with an error status, so a hit on either field
    // can come from no other row.
    ok("create_note", {{"title", "Listen"},
                       {"content", "<p>x</p>"},
                       {"noteType", "automatic"},
                       {"status", "error"},
                       {"transcript", "USER: Été fini à 100% ici"},
                       {"createdAt", 3}});
    ok("create_note",
       {{"title", "Listen again"}, {"content", "<p>y</p>"}, {"noteType", "automatic"}, {"createdAt", 4}});
    // Created out of order and in mixed case. Sorting by bytes would put "Beta" first, so the
    // expected list shows that the order ignores case.
    for (const char* name : {"gamma", "alpha", "Beta"}) ok("create_folder", {{"name", name}});

    struct Case {
        const char* command;
        nlohmann::json args;
        Titles expected;
    };
    // Newest first, by creation time.
    const Titles every{"Listen again", "Listen", "Meeting", "abc plan"};
    // The query goes into a LIKE pattern unescaped, so % and _ act as wildcards. "Agen%h2" finds
    // <h2>Agenda</h2> because "da</" fills the gap. In "éTÉ" the T folds to t but the accented
    // letters do not, so "Été" is missed. For the filters, null means no filter, while an empty
    // string is a value to compare with, and no note has it.
    const Case cases[] = {
        {"search_notes", {{"query", ""}}, every},
        {"search_notes", {{"query", "a_c"}}, {"abc plan"}},          // "_" is any one character
        {"search_notes", {{"query", "Agen%h2"}}, {"Meeting"}},       // "%" is any run
        {"search_notes", {{"query", "100%"}}, {"Listen"}},           // in the transcript
        {"search_notes", {{"query", "MEETING"}}, {"Meeting"}},       // ASCII folds
        {"search_notes", {{"query", "Été"}}, {"Listen"}},
        {"search_notes", {{"query", "éTÉ"}}, {}},                    // other letters do not
        {"search_notes", {{"query", "secret-tag"}}, {}},             // tags are not searched
        {"search_notes", {{"query", "h2>"}}, {"Meeting"}},           // markup as stored
        {"search_notes", {{"query", "nothing like it"}}, {}},
        {"filter_notes", nlohmann::json::object(), every},
        {"filter_notes", {{"noteType", nullptr}, {"status", nullptr}}, every},
        {"filter_notes", {{"noteType", "automatic"}}, {"Listen again", "Listen"}},
        {"filter_notes", {{"status", "error"}}, {"Listen"}},
        {"filter_notes", {{"noteType", "automatic"}, {"status", "ready"}}, {"Listen again"}},
        {"filter_notes", {{"noteType", ""}}, {}},
        {"filter_notes", {{"status", ""}}, {}},
        {"get_notes", nlohmann::json::object(), every},
        {"get_manual_notes", nlohmann::json::object(), {"Meeting", "abc plan"}},
        {"get_automatic_notes", nlohmann::json::object(), {"Listen again", "Listen"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        EXPECT_EQ(titles(ok(c.command, c.args)), c.expected);
    }
    EXPECT_EQ(names(ok("list_folders")), (Titles{"alpha", "Beta", "gamma"}));
}

TEST_F(NotesCommands, ListingsOfAnEmptyStoreAreEmptyArrays) {
    // A listing without rows must be [] and not null, so that a caller can iterate over it without
    // a check.
    for (const char* command : {"get_notes", "get_manual_notes", "get_automatic_notes", "filter_notes", "list_folders"})
        EXPECT_EQ(ok(command), Json::array()) << command;
}

TEST_F(NotesCommands, FoldersAreCreatedRenamedAndAnnounced) {
    const Json folder = ok("create_folder", {{"name", "  Work  "}});
    // The id is generated, so it is compared with itself. Comparing the whole object still proves
    // that there are no further fields and that the blanks in the name are kept.
    EXPECT_EQ(folder, (Json{{"id", folder["id"]}, {"name", "  Work  "}, {"createdAt", now}, {"updatedAt", now}}));
    auto events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "folders:created");
    EXPECT_EQ(events[0].payload, folder);

    // The same name again still stamps and announces the change.
    const std::int64_t created = now;
    now += 10;
    const Json renamed = ok("rename_folder", {{"id", folder["id"]}, {"name", "  Work  "}});
    EXPECT_EQ(renamed, (Json{{"id", folder["id"]}, {"name", "  Work  "}, {"createdAt", created}, {"updatedAt", now}}));
    events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "folders:updated");
    EXPECT_EQ(events[0].payload, renamed);
    EXPECT_EQ(ok("list_folders"), Json::array({renamed}));

    // Renaming has to return the folder, so an unknown id is an error and announces nothing.
    // Deleting behaves differently and succeeds.
    EXPECT_EQ(err("rename_folder", {{"id", "missing"}, {"name", "x"}}), "Query returned no rows");
    EXPECT_TRUE(take_events().empty());
}

TEST_F(NotesCommands, DeletingAFolderDetachesItsNotesAndKeepsThem) {
    const Json folder = ok("create_folder", {{"name", "Work"}});
    const Json other = ok("create_folder", {{"name", "Home"}});
    const Json a = ok("create_note", {{"title", "a"}, {"content", ""}});
    const Json b = ok("create_note", {{"title", "b"}, {"content", ""}});
    ok("update_note", {{"id", a["id"]}, {"folderId", folder["id"]}});
    // The second note sits in another folder, to catch a delete that detaches every note and not
    // just those of the folder removed.
    ok("update_note", {{"id", b["id"]}, {"folderId", other["id"]}});
    take_events();

    EXPECT_EQ(ok("delete_folder", {{"id", folder["id"]}}), nullptr);
    auto events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "folders:deleted");
    EXPECT_EQ(events[0].payload, (Json{{"id", folder["id"]}}));
    // The column helper prints an SQL NULL as the text "NULL", so the first note is detached and
    // the second still points at its folder.
    EXPECT_EQ(column("SELECT folderId FROM notes ORDER BY title"),
              (std::vector<std::string>{"NULL", other["id"].get<std::string>()}));
    EXPECT_EQ(names(ok("list_folders")), (Titles{"Home"}));

    // An unknown id succeeds and is announced all the same.
    EXPECT_EQ(ok("delete_folder", {{"id", "missing"}}), nullptr);
    events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, (Json{{"id", "missing"}}));
}

// A trigger that refuses to delete one folder: its notes must stay in it.
TEST_F(NotesCommands, AFailedFolderDeleteLeavesItsNotesInIt) {
    const Json folder = ok("create_folder", {{"name", "Locked"}});
    const Json note = ok("create_note", {{"title", "a"}, {"content", ""}});
    ok("update_note", {{"id", note["id"]}, {"folderId", folder["id"]}});
    // RAISE(ABORT) undoes only the statement that failed. Notes detached by an earlier statement
    // would stay detached unless the command runs both in one transaction and rolls it back.
    exec("CREATE TRIGGER keep_folder BEFORE DELETE ON folders WHEN old.name = 'Locked' "
         "BEGIN SELECT RAISE(ABORT, 'folder is locked'); END");
    take_events();

    // The message of the trigger reaches the caller unchanged, and no event goes out for a delete
    // that did not happen.
    EXPECT_EQ(err("delete_folder", {{"id", folder["id"]}}), "folder is locked");
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(column("SELECT folderId FROM notes"), (std::vector<std::string>{folder["id"].get<std::string>()}));
    EXPECT_EQ(names(ok("list_folders")), (Titles{"Locked"}));
}

TEST_F(NotesCommands, DeleteAndClearAnnounceEvenWhenNothingMatched) {
    const Json a = ok("create_note", {{"title", "a"}, {"content", ""}});
    const Json fav = ok("create_note", {{"title", "fav"}, {"content", ""}, {"noteType", "automatic"}});
    // create_note is not given the flag; the note becomes a favourite through an update. That
    // makes it the harder case for clearing, which spares no favourites.
    ok("update_note", {{"id", fav["id"]}, {"favorite", true}});
    ok("create_folder", {{"name", "kept"}});
    take_events();

    // The unknown id comes first, so the order of the two events also shows that each call
    // announced its own id.
    EXPECT_EQ(ok("delete_note", {{"id", "missing"}}), nullptr);
    EXPECT_EQ(ok("delete_note", {{"id", a["id"]}}), nullptr);
    auto events = take_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "notes:deleted");
    EXPECT_EQ(events[0].payload, (Json{{"id", "missing"}}));
    EXPECT_EQ(events[1].payload, (Json{{"id", a["id"]}}));
    EXPECT_EQ(titles(ok("get_notes")), (Titles{"fav"}));

    // Favourites go too; folders stay; an empty table is cleared all the same.
    for (int round = 0; round < 2; ++round) {
        // The first round removes the favourite and the second finds the table empty; both must
        // look the same from outside.
        SCOPED_TRACE(round);
        EXPECT_EQ(ok("clear_all_notes"), nullptr);
        events = take_events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "notes:cleared");
        EXPECT_EQ(events[0].payload, Json::object());
        EXPECT_EQ(ok("get_notes"), Json::array());
    }
    EXPECT_EQ(names(ok("list_folders")), (Titles{"kept"}));
}

TEST_F(NotesCommands, CleanupDeletesOnlyOldAutomaticNotesThatAreNotFavourites) {
    // Computed as the command should do it, 30 days before now. A note has to be strictly older to
    // go, so one created exactly at this instant stays.
    const std::int64_t cutoff = now - 30 * k_day_ms;
    auto note = [&](const char* title, const char* type, std::int64_t created) {
        return ok("create_note", {{"title", title}, {"content", ""}, {"noteType", type}, {"createdAt", created}});
    };
    // Three notes one millisecond apart around the cutoff test the comparison itself. The two old
    // ones, 40 and 41 days back, are well past it and survive only through their type or the
    // favourite flag.
    note("just older", "automatic", cutoff - 1);
    note("at the cutoff", "automatic", cutoff);
    note("just newer", "automatic", cutoff + 1);
    note("old manual", "manual", cutoff - 10 * k_day_ms);
    const Json fav = note("old favourite", "automatic", cutoff - 11 * k_day_ms);
    ok("update_note", {{"id", fav["id"]}, {"favorite", true}});
    take_events();

    // Zero and negative values turn the cleanup off instead of moving the cutoff to now or into
    // the future. The cast is needed because the list must have a single element type, and
    // std::int64_t may be long and not long long.
    for (std::int64_t days : {0LL, -5LL, static_cast<long long>(std::numeric_limits<std::int64_t>::min())}) {
        SCOPED_TRACE(days);
        EXPECT_EQ(ok("cleanup_old_notes", {{"autoDeleteDays", days}}), 0);
    }
    EXPECT_TRUE(take_events().empty());

    // Of the five notes only "just older" qualifies. The answer and the event carry the same
    // count.
    EXPECT_EQ(ok("cleanup_old_notes", {{"autoDeleteDays", 30}}), 1);
    auto events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "notes:cleanup");
    EXPECT_EQ(events[0].payload, (Json{{"count", 1}}));
    EXPECT_EQ(titles(ok("get_notes")), (Titles{"just newer", "at the cutoff", "old manual", "old favourite"}));

    // Nothing left to delete: no event.
    EXPECT_EQ(ok("cleanup_old_notes", {{"autoDeleteDays", 30}}), 0);
    // Unlike clearing and deleting, a cleanup that removes nothing stays silent.
    EXPECT_TRUE(take_events().empty());
}

TEST_F(NotesCommands, CleanupWithAHugeDayCountDeletesNothingInsteadOfOverflowing) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    // The earliest time a note can have. Even with the cutoff at the same lowest value it is not
    // strictly older, so it must survive.
    ok("create_note", {{"title", "ancient"}, {"content", ""}, {"noteType", "automatic"}, {"createdAt", lowest}});
    take_events();
    // Any span beyond the 64-bit range puts the cutoff at the very bottom.
    for (std::int64_t days : {highest, highest / k_day_ms + 1, highest / k_day_ms + 20}) {
        SCOPED_TRACE(days);
        EXPECT_EQ(ok("cleanup_old_notes", {{"autoDeleteDays", days}}), 0);
    }
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(titles(ok("get_notes")), (Titles{"ancient"}));

    struct Case {
        std::int64_t now, days, cutoff;
    };
    // Day 1,000 minus 30 gives day 970. The second case is the largest span that fits, and it must
    // come out exact, not clamped. In the fourth the span is an ordinary day, but taking it from
    // lowest + 5 would pass the bottom of the range, so the result stops at lowest.
    const Case cases[] = {
        {1'000 * k_day_ms, 30, 970 * k_day_ms},
        {0, highest / k_day_ms, -(highest / k_day_ms) * k_day_ms},
        {0, highest / k_day_ms + 1, lowest},  // the span itself overflows
        {lowest + 5, 1, lowest},              // the subtraction does
        {0, highest, lowest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(cleanup_cutoff(c.now, c.days), c.cutoff);
    }
}

TEST_F(NotesCommands, BadArgumentsAreRefusedBeforeAnythingRuns) {
    // One existing note serves as the witness: it must be identical after all the refused calls.
    const Json note = ok("create_note", {{"title", "t"}, {"content", "c"}});
    take_events();
    struct Case {
        const char* command;
        nlohmann::json args;
        std::string expected;  // exact, or a prefix when it ends with ": "
    };
    // There are two kinds of refusal, a required key that is missing and a value of the wrong
    // type. A null query counts as missing, not as a wrong type. Nothing is converted, so the
    // string "30" is no number of days and "yes" no flag. The update with a bad favorite also
    // carries a good title, which must not be applied on its own.
    const Case cases[] = {
        {"create_note", {{"title", "t"}}, "command create_note missing required key content"},
        {"create_note", {{"title", "t"}, {"content", 3}}, "invalid args `content` for command `create_note`: "},
        {"create_note", {{"title", "t"}, {"content", "c"}, {"duration", 1.5}},
         "invalid args `duration` for command `create_note`: "},
        {"update_note", {{"title", "x"}}, "command update_note missing required key id"},
        {"update_note", {{"id", note["id"]}, {"title", "x"}, {"favorite", "yes"}},
         "invalid args `favorite` for command `update_note`: "},
        {"delete_note", nlohmann::json::object(), "command delete_note missing required key id"},
        {"search_notes", {{"query", nullptr}}, "command search_notes missing required key query"},
        {"filter_notes", {{"status", 1}}, "invalid args `status` for command `filter_notes`: "},
        {"create_folder", {{"name", false}}, "invalid args `name` for command `create_folder`: "},
        {"rename_folder", {{"id", "x"}}, "command rename_folder missing required key name"},
        {"delete_folder", {{"id", 7}}, "invalid args `id` for command `delete_folder`: "},
        {"cleanup_old_notes", {{"autoDeleteDays", "30"}}, "invalid args `autoDeleteDays` for command `cleanup_old_notes`: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        const std::string got = err(c.command, c.args);
        // What follows the colon is the converter's own explanation. Its wording is left open, but
        // there has to be one, hence the comparison of sizes.
        if (c.expected.ends_with(": ")) {
            EXPECT_TRUE(got.starts_with(c.expected) && got.size() > c.expected.size()) << got;
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
    EXPECT_TRUE(take_events().empty());
    // Comparing the full list shows both that the note kept its fields and that no create slipped
    // through.
    EXPECT_EQ(ok("get_notes"), Json::array({note}));
    EXPECT_EQ(ok("list_folders"), Json::array());
}

}  // namespace
}  // namespace vorn::notes
