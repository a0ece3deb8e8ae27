#include "conversations/conversations_db.hpp"
#include "documents/context_summary_cache.hpp"
#include "documents/resume_db.hpp"
#include "notes/notes_db.hpp"
#include "support/store_file.hpp"
#include "usage_outbox/usage_outbox.hpp"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vorn-db-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    // Gives the owner full access again before deleting, because one test takes the write bit away
    // and entries of a read-only directory cannot be unlinked. Both calls use the error_code
    // overloads, so a filesystem error does not throw out of the destructor.
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
};

// Writes a file the way an earlier build left it.
void make_fixture(const fs::path& file, const char* sql) {
    // The parent may already exist, which create_directories accepts without an error.
    fs::create_directories(file.parent_path());
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(sql);
}

// One line per column: name, declared type, NOT NULL, default and key position.
Strings columns(SQLite::Database& db, const char* table) {
    SQLite::Statement query(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
    query.bind(1, table);
    Strings out;
    while (query.executeStep()) {
        std::string line = query.getColumn(0).getString() + " " + query.getColumn(1).getString();
        if (query.getColumn(2).getInt() != 0) line += " NOT NULL";
        // dflt_value is the default as SQL text, so a string default keeps its quotes: noteType
        // yields "noteType TEXT NOT NULL DEFAULT 'manual'".
        if (!query.getColumn(3).isNull()) line += " DEFAULT " + query.getColumn(3).getString();
        // pk is 0 for a column outside the primary key and otherwise its position counted from 1.
        // The outbox's two-column key therefore shows as PK1 on origin and PK2 on reservation.
        if (query.getColumn(4).getInt() != 0) line += " PK" + query.getColumn(4).getString();
        out.push_back(line);
    }
    return out;
}

// Collects the first column of each row and ignores the others. The order is the query's own, so a
// comparison of several rows needs an ORDER BY.
Strings strings(SQLite::Database& db, const char* sql) {
    SQLite::Statement query(db, sql);
    Strings out;
    while (query.executeStep()) out.push_back(query.getColumn(0).getString());
    return out;
}

std::string text(SQLite::Database& db, const char* sql) {
    const Strings values = strings(db, sql);
    return values.empty() ? "<no row>" : values.front();
}

// Schema and every row, to show that opening again changes nothing.
std::string snapshot(const fs::path& file) {
    // Opened read-only and without the create flag, so a missing file throws instead of being
    // created empty and compared.
    SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
    std::string out = "user_version=" + text(db, "PRAGMA user_version") + "\n";
    // Automatic indexes have a NULL sql column, which ifnull turns into an empty string. Sorting
    // by name keeps two snapshots comparable whatever order the catalogue stores its entries in.
    SQLite::Statement schema(db, "SELECT type, name, ifnull(sql, '') FROM sqlite_master ORDER BY name");
    Strings tables;
    while (schema.executeStep()) {
        out += schema.getColumn(0).getString() + " " + schema.getColumn(1).getString() + " " +
               schema.getColumn(2).getString() + "\n";
        // sqlite_sequence is listed as a table too, so the stored AUTOINCREMENT counters become
        // part of the snapshot.
        if (schema.getColumn(0).getString() == "table") tables.push_back(schema.getColumn(1).getString());
    }
    for (const std::string& table : tables) {
        // Table names come from the file's own catalogue, not from input.
        SQLite::Statement rows(db, "SELECT * FROM \"" + table + "\" ORDER BY rowid");
        // Sorting by rowid makes the row order stable, but it also means that a table declared
        // WITHOUT ROWID would make this query throw.
        while (rows.executeStep()) {
            out += table + ":";
            // NULL and empty text both print as nothing, so a change from one to the other would
            // not show here.
            for (int i = 0; i < rows.getColumnCount(); ++i) out += " " + rows.getColumn(i).getString();
            out += "\n";
        }
    }
    return out;
}

// Order matters. The first ten entries match k_ten_note_columns, and the six from favorite onward
// are the ones an older file may lack. The migration test also slices this list at positions 11
// and 15, so a column inserted in the middle means adjusting those numbers.
const Strings k_notes_columns{
    "id TEXT PK1",
    "title TEXT NOT NULL DEFAULT ''",
    "content TEXT NOT NULL DEFAULT ''",
    "tags TEXT",
    "noteType TEXT NOT NULL DEFAULT 'manual'",
    "status TEXT NOT NULL DEFAULT 'ready'",
    "transcript TEXT",
    "duration INTEGER",
    "createdAt INTEGER NOT NULL",
    "updatedAt INTEGER NOT NULL",
    "favorite INTEGER NOT NULL DEFAULT 0",
    "archived INTEGER NOT NULL DEFAULT 0",
    "color TEXT",
    "typeLabel TEXT",
    "folderId TEXT",
    "qa TEXT",
};

// Expected both for a fresh file and for one that had to gain its thumbnail. The thumbnail stands
// last because ALTER TABLE appends a new column at the end.
const Strings k_resume_columns{
    "id INTEGER PK1", "fileName TEXT NOT NULL", "content TEXT NOT NULL", "updatedAt INTEGER NOT NULL",
    "thumbnail BLOB"};

// Opens all four stores on one directory, in member order. If a later open throws, the stores
// already held are closed by their unique_ptr. The end of its scope closes all of them, which the
// reopening test relies on.
struct Opened {
    std::unique_ptr<notes::NotesDb> notes;
    std::unique_ptr<documents::ResumeDb> resume;
    std::unique_ptr<conversations::ConversationsDb> conversations;
    std::unique_ptr<usage_outbox::UsageOutbox> outbox;

    explicit Opened(const fs::path& dir)
        : notes(notes::open_notes_db(dir)),
          resume(documents::open_resume_db(dir)),
          conversations(conversations::open_conversations_db(dir)),
          outbox(usage_outbox::open_usage_outbox(dir)) {}
};

TEST(LocalDatabases, AFirstStartCreatesTheDirectoryAndTheFourSchemas) {
    TempDir tmp;
    // Two levels are missing here, so the stores have to create the parents as well as the last
    // directory.
    const fs::path dir = tmp.path / "missing" / "com.vorn.app";
    Opened opened(dir);

    struct Table {
        // Points into a store owned by opened, so these rows are valid only while opened lives.
        support::Guarded<SQLite::Database>* connection;
        const char* name;
        Strings columns;
    };
    const std::vector<Table> tables{
        {&opened.notes->connection(), "notes", k_notes_columns},
        {&opened.notes->connection(), "folders",
         {"id TEXT PK1", "name TEXT NOT NULL", "createdAt INTEGER NOT NULL", "updatedAt INTEGER NOT NULL"}},
        {&opened.resume->connection(), "resume", k_resume_columns},
        {&opened.resume->connection(), "context_attachments",
         {"id INTEGER PK1", "fileName TEXT NOT NULL", "content TEXT NOT NULL", "updatedAt INTEGER NOT NULL",
          "thumbnail BLOB"}},
        {&opened.resume->connection(), "context_summary",
         {"id INTEGER PK1", "content TEXT NOT NULL", "updatedAt INTEGER NOT NULL"}},
        {&opened.conversations->connection(), "conversations",
         {"id TEXT PK1", "title TEXT NOT NULL", "type TEXT NOT NULL", "createdAt INTEGER NOT NULL",
          "updatedAt INTEGER NOT NULL", "totalTokens INTEGER NOT NULL DEFAULT 0", "noteIds TEXT", "tags TEXT",
          "pinned INTEGER NOT NULL DEFAULT 0"}},
        {&opened.conversations->connection(), "conversation_messages",
         {"id TEXT PK1", "conversationId TEXT NOT NULL", "role TEXT NOT NULL", "content TEXT NOT NULL",
          "type TEXT NOT NULL", "timestamp INTEGER NOT NULL", "tokensUsed INTEGER", "audioUrl TEXT",
          "imageUrl TEXT", "model TEXT"}},
        {&opened.outbox->connection(), "listen_usage_outbox",
         {"origin TEXT NOT NULL PK1", "owner TEXT NOT NULL", "reservation TEXT NOT NULL PK2",
          "model TEXT NOT NULL", "total INTEGER NOT NULL DEFAULT 0",
          "acknowledged INTEGER NOT NULL DEFAULT 0", "attempts INTEGER NOT NULL DEFAULT 0",
          "next_attempt INTEGER NOT NULL DEFAULT 0", "blocked INTEGER NOT NULL DEFAULT 0",
          "updated_at INTEGER NOT NULL"}},
    };
    for (const Table& table : tables) {
        table.connection->with(
            [&](SQLite::Database& db) { EXPECT_EQ(columns(db, table.name), table.columns) << table.name; });
    }

    struct Settings {
        const char* file;
        support::Guarded<SQLite::Database>* connection;
        std::string journal_mode, foreign_keys, synchronous, user_version;
        Strings indexes;  // besides the automatic ones of the primary keys
    };
    // Conversations is the one store expected to enforce foreign keys, which its cascading delete
    // depends on. A fresh resume.db already carries version 1, so its next open does not treat the
    // summary as an old one. The outbox uses a rollback journal where the others use WAL.
    const std::vector<Settings> settings{
        {"notes.db", &opened.notes->connection(), "wal", "0", "2", "0", {}},
        {"resume.db", &opened.resume->connection(), "wal", "0", "2", "1", {}},
        {"conversations.db", &opened.conversations->connection(), "wal", "1", "2", "0",
         {"idx_conversation_messages_conv"}},
        {"usage-outbox.db", &opened.outbox->connection(), "delete", "0", "2", "0", {}},
    };
    for (const Settings& s : settings) {
        EXPECT_TRUE(fs::is_regular_file(dir / s.file)) << s.file;
        s.connection->with([&](SQLite::Database& db) {
            EXPECT_EQ(text(db, "PRAGMA journal_mode"), s.journal_mode) << s.file;
            EXPECT_EQ(text(db, "PRAGMA foreign_keys"), s.foreign_keys) << s.file;
            EXPECT_EQ(text(db, "PRAGMA synchronous"), s.synchronous) << s.file;
            EXPECT_EQ(text(db, "PRAGMA user_version"), s.user_version) << s.file;
            EXPECT_EQ(text(db, "PRAGMA busy_timeout"), "5000") << s.file;
            // Automatic indexes have no SQL text, so this condition leaves just the ones created
            // by an explicit statement.
            EXPECT_EQ(strings(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"),
                      s.indexes)
                << s.file;
            // Extended result codes: a duplicate key reports which constraint failed.
            db.exec("CREATE TEMP TABLE probe (k INTEGER PRIMARY KEY); INSERT INTO temp.probe VALUES (1);");
            // The probe lives in the connection's temp database, so the store's own file is not
            // touched. Without extended codes the error would be the plain SQLITE_CONSTRAINT, 19;
            // with them it is 19 + 6 * 256 = 1555, the primary key variant.
            try {
                db.exec("INSERT INTO temp.probe VALUES (1)");
                // ADD_FAILURE does not end the test, so the probe table is still dropped and the
                // remaining stores are still checked.
                ADD_FAILURE() << s.file << ": duplicate key accepted";
            } catch (const SQLite::Exception& error) {
                EXPECT_EQ(error.getErrorCode(), SQLITE_CONSTRAINT_PRIMARYKEY) << s.file;
            }
            db.exec("DROP TABLE temp.probe");
        });
    }

    opened.conversations->connection().with([](SQLite::Database& db) {
        EXPECT_EQ(strings(db, "SELECT name FROM pragma_index_info('idx_conversation_messages_conv')"),
                  Strings{"conversationId"});
        // Folds one foreign key into one string: parent table and column, then child column, then
        // delete action. The quoted names are SQL keywords.
        EXPECT_EQ(strings(db, "SELECT \"table\" || '.' || \"to\" || ' from ' || \"from\" || ' ' || on_delete "
                              "FROM pragma_foreign_key_list('conversation_messages')"),
                  Strings{"conversations.id from conversationId CASCADE"});
    });
    opened.resume->connection().with([](SQLite::Database& db) {
        EXPECT_EQ(text(db, "SELECT count(*) FROM context_summary"), "0");
        // Single-row tables refuse any id but 1; attachment ids are never reused.
        const char* refused[]{"INSERT INTO resume (id, fileName, content, updatedAt) VALUES (2, 'a', 'b', 0)",
                              "INSERT INTO context_summary (id, content, updatedAt) VALUES (2, 'b', 0)"};
        for (const char* sql : refused) {
            EXPECT_THROW(db.exec(sql), SQLite::Exception) << sql;
        }
        // SQLite creates sqlite_sequence when a table with AUTOINCREMENT is first created, so its
        // presence shows that attachment ids come from such a counter.
        EXPECT_EQ(text(db, "SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_sequence'"), "1");
    });
}

// Fills the stores with rows that a repeated migration could damage, closes them, and compares the
// files before and after a second open.
TEST(LocalDatabases, OpeningAgainChangesNothing) {
    TempDir tmp;
    const Strings files{"notes.db", "resume.db", "conversations.db", "usage-outbox.db"};
    {
        Opened first(tmp.path);
        first.notes->connection().with([](SQLite::Database& db) {
            // The automatic note has status 'error' and not 'generating', because opening turns an
            // automatic generating note into an error and that would be a legitimate change.
            db.exec("INSERT INTO notes (id, noteType, status, createdAt, updatedAt, favorite, qa) "
                    "VALUES ('n1', 'automatic', 'error', 1, 2, 1, '[]');"
                    "INSERT INTO folders VALUES ('f1', 'Work', 1, 2);");
        });
        first.resume->connection().with([](SQLite::Database& db) {
            // The summary row would vanish if the second open dropped it again. The attachment is
            // inserted without an id, so the AUTOINCREMENT counter gets a row that the snapshots
            // also compare.
            db.exec("INSERT INTO resume VALUES (1, 'cv.pdf', 'text', 3, x'89504e47');"
                    "INSERT INTO context_attachments (fileName, content, updatedAt)"
                    " VALUES ('a.docx', 'more', 4);"
                    "INSERT INTO context_summary VALUES (1, 'summary', 5);");
        });
        first.conversations->connection().with([](SQLite::Database& db) {
            // The conversation goes in first, since this connection enforces foreign keys and
            // would refuse a message without its parent.
            db.exec("INSERT INTO conversations (id, title, type, createdAt, updatedAt)"
                    " VALUES ('c1', 't', 'ask', 1, 2);"
                    "INSERT INTO conversation_messages (id, conversationId, role, content, type, timestamp) "
                    "VALUES ('m1', 'c1', 'user', 'hi', 'text', 3);");
        });
        first.outbox->connection().with([](SQLite::Database& db) {
            db.exec("INSERT INTO listen_usage_outbox (origin, owner, reservation, model, total, updated_at) "
                    "VALUES ('https://o', 'u', 'r', 'm', 7, 8);");
        });
    }
    std::vector<std::string> before;
    // The scope above has ended, so the first connections are closed and their rows committed.
    // Entries keep the order of files, which lets the loop below match them by index.
    for (const std::string& file : files) before.push_back(snapshot(tmp.path / file));

    Opened second(tmp.path);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(snapshot(tmp.path / files[i]), before[i]) << files[i];
    }
}

// Left without its closing parenthesis on purpose: each case appends either ");" or more columns
// followed by ");".
constexpr const char* k_ten_note_columns =
    "CREATE TABLE notes (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '', "
    "content TEXT NOT NULL DEFAULT '', tags TEXT, noteType TEXT NOT NULL DEFAULT 'manual', "
    "status TEXT NOT NULL DEFAULT 'ready', transcript TEXT, duration INTEGER, "
    "createdAt INTEGER NOT NULL, updatedAt INTEGER NOT NULL";

// For each older layout, opening must append the missing columns in the order of k_notes_columns,
// and must turn notes that are both automatic and generating into errors.
TEST(LocalDatabases, NotesGainTheirMissingColumnsInOrderAndInterruptedGenerationsFail) {
    struct Case {
        const char* name;
        std::string layout;  // empty: no file yet
        Strings expected_columns;
    };
    // Takes entries 0 to 10, id through favorite, then qa, then entries 11 to 14, archived through
    // folderId. That is again 16 columns, with qa twelfth instead of last.
    Strings favorite_and_qa_first(k_notes_columns.begin(), k_notes_columns.begin() + 11);
    favorite_and_qa_first.push_back("qa TEXT");
    favorite_and_qa_first.insert(favorite_and_qa_first.end(), k_notes_columns.begin() + 11,
                                 k_notes_columns.begin() + 15);
    const std::vector<Case> cases{
        {"no file", "", k_notes_columns},
        {"none of the six later columns", std::string(k_ten_note_columns) + ");", k_notes_columns},
        {"favorite only", std::string(k_ten_note_columns) + ", favorite INTEGER NOT NULL DEFAULT 0);",
         k_notes_columns},
        // A layout whose qa came early keeps it there; only the missing ones are appended.
        {"favorite and qa",
         std::string(k_ten_note_columns) + ", favorite INTEGER NOT NULL DEFAULT 0, qa TEXT);",
         favorite_and_qa_first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        if (!c.layout.empty()) {
            // The four rows separate the two conditions: a manual note that is generating and
            // automatic notes in other states must keep their status. The joined string is a
            // temporary, but it lives until make_fixture returns, so the pointer from c_str()
            // stays valid for the call.
            make_fixture(tmp.path / "notes.db",
                         (c.layout +
                          "INSERT INTO notes (id, noteType, status, createdAt, updatedAt) VALUES"
                          " ('auto-generating', 'automatic', 'generating', 1, 1),"
                          " ('manual-generating', 'manual', 'generating', 1, 1),"
                          " ('auto-ready', 'automatic', 'ready', 1, 1),"
                          " ('auto-error', 'automatic', 'error', 1, 1);")
                             .c_str());
        }
        auto notes = notes::open_notes_db(tmp.path);
        notes->connection().with([&](SQLite::Database& db) {
            EXPECT_EQ(columns(db, "notes"), c.expected_columns);
            // The fixtures contain no folders table, so opening has to add it to an older file as
            // well.
            EXPECT_EQ(columns(db, "folders").size(), 4u);
            // Leaves just the lambda. A file created by the open has no rows to compare.
            if (c.layout.empty()) return;
            // The two trailing digits are favorite and archived. They read 00 because existing
            // rows take the default of a newly added NOT NULL column.
            EXPECT_EQ(strings(db, "SELECT id || ' ' || status || ' ' || favorite || archived"
                                  " FROM notes ORDER BY rowid"),
                      (Strings{"auto-generating error 00", "manual-generating generating 00",
                               "auto-ready ready 00", "auto-error error 00"}));
        });
    }
}

// A stored version below 1 means the summary is dropped and the version becomes 1. From 1 upward
// the summary stays and the version is left alone, so a file at version 4 is not lowered. The
// missing thumbnail is added separately, and the resume row survives in all cases.
TEST(LocalDatabases, ResumeGainsItsThumbnailAndDropsAnOldSummaryOnce) {
    constexpr const char* k_old_resume =
        "CREATE TABLE resume (id INTEGER PRIMARY KEY CHECK (id = 1), fileName TEXT NOT NULL, "
        "content TEXT NOT NULL, updatedAt INTEGER NOT NULL);"
        "INSERT INTO resume VALUES (1, 'cv.pdf', 'text', 1);";
    constexpr const char* k_current_resume =
        "CREATE TABLE resume (id INTEGER PRIMARY KEY CHECK (id = 1), fileName TEXT NOT NULL, "
        "content TEXT NOT NULL, updatedAt INTEGER NOT NULL, thumbnail BLOB);"
        "INSERT INTO resume VALUES (1, 'cv.pdf', 'text', 1, NULL);";
    constexpr const char* k_summary =
        "CREATE TABLE context_summary (id INTEGER PRIMARY KEY CHECK (id = 1), content TEXT NOT NULL, "
        "updatedAt INTEGER NOT NULL);"
        "INSERT INTO context_summary VALUES (1, 'summary', 2);";
    struct Case {
        const char* name;
        const char* resume;
        int stored_version;
        bool summary_kept;
        int expected_version;
    };
    // The first two cases differ only in the thumbnail column, which shows that the version, and
    // not the layout, decides about the summary.
    const Case cases[]{
        {"version 0 without thumbnail", k_old_resume, 0, false, 1},
        {"version 0 with thumbnail", k_current_resume, 0, false, 1},
        {"negative version", k_current_resume, -3, false, 1},
        {"version 1", k_current_resume, 1, true, 1},
        {"a later version", k_current_resume, 4, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        make_fixture(tmp.path / "resume.db", (std::string(c.resume) + k_summary + "PRAGMA user_version = " +
                                              std::to_string(c.stored_version) + ";")
                                                 .c_str());
        auto resume = documents::open_resume_db(tmp.path);
        resume->connection().with([&](SQLite::Database& db) {
            EXPECT_EQ(columns(db, "resume"), k_resume_columns);
            EXPECT_EQ(text(db, "SELECT fileName FROM resume"), "cv.pdf");
            EXPECT_EQ(text(db, "SELECT count(*) FROM context_summary"), c.summary_kept ? "1" : "0");
            EXPECT_EQ(text(db, "PRAGMA user_version"), std::to_string(c.expected_version));
        });
    }
}

// Clearing runs on the borrowed connection inside with(). Its error must be SQLite's bare message,
// with no prefix added.
TEST(LocalDatabases, ClearContextSummaryDeletesOnlyTheSummaryAndReportsSqliteErrors) {
    TempDir tmp;
    auto resume = documents::open_resume_db(tmp.path);
    resume->connection().with([](SQLite::Database& db) {
        db.exec("INSERT INTO resume VALUES (1, 'cv.pdf', 'text', 1, NULL);"
                "INSERT INTO context_summary VALUES (1, 'summary', 2);");
        documents::clear_context_summary(db);
        EXPECT_EQ(text(db, "SELECT count(*) FROM context_summary"), "0");
        EXPECT_EQ(text(db, "SELECT count(*) FROM resume"), "1");

        // Removing the table is a simple way to make the next call fail with a message known in
        // advance.
        db.exec("DROP TABLE context_summary");
        try {
            documents::clear_context_summary(db);
            ADD_FAILURE() << "no error without the table";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "no such table: context_summary");
        }
    });
}

// SQLite applies ON DELETE CASCADE only on connections that have foreign keys switched on, so this
// depends on the setting made when the store is opened, not on the schema alone.
TEST(LocalDatabases, DeletingAConversationDeletesItsMessages) {
    TempDir tmp;
    auto conversations = conversations::open_conversations_db(tmp.path);
    conversations->connection().with([](SQLite::Database& db) {
        db.exec("INSERT INTO conversations (id, title, type, createdAt, updatedAt) VALUES"
                " ('gone', 't', 'ask', 1, 1), ('kept', 't', 'ask', 1, 1);"
                "INSERT INTO conversation_messages (id, conversationId, role, content, type, timestamp)"
                " VALUES ('m1', 'gone', 'user', 'a', 'text', 1), ('m2', 'gone', 'assistant', 'b', 'text', 2),"
                " ('m3', 'kept', 'user', 'c', 'text', 3);");
        db.exec("DELETE FROM conversations WHERE id = 'gone'");
        EXPECT_EQ(strings(db, "SELECT id FROM conversation_messages ORDER BY id"), Strings{"m3"});

        // The same setting must refuse an orphan. The extended code is 19 + 3 * 256 = 787, which
        // tells this failure apart from other constraints such as a duplicate key.
        try {
            db.exec("INSERT INTO conversation_messages (id, conversationId, role, content, type, timestamp) "
                    "VALUES ('m4', 'nowhere', 'user', 'd', 'text', 4)");
            ADD_FAILURE() << "a message without its conversation was stored";
        } catch (const SQLite::Exception& error) {
            EXPECT_EQ(error.getErrorCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
        }
    });
}

TEST(LocalDatabases, AFileThatIsNoDatabaseIsSetAsideAndAFreshOneOpens) {
    TempDir tmp;
    // The stream is a temporary, closed at the end of this statement, so all 4096 bytes are in the
    // file before the store opens it. They do not begin with SQLite's header, so SQLite rejects
    // the file as no database.
    std::ofstream(tmp.path / "notes.db") << std::string(4096, 'x');
    EXPECT_NE(notes::open_notes_db(tmp.path), nullptr);
    const auto set_aside = support::set_aside_stores(tmp.path);
    // Fatal on purpose, because the lines below index the first entry.
    ASSERT_EQ(set_aside.size(), 1u);
    EXPECT_EQ(set_aside[0].file, tmp.path / "notes.db");
    EXPECT_EQ(fs::file_size(set_aside[0].moved_to), 4096u) << "the damaged bytes are kept";
    EXPECT_NE(set_aside[0].reason.find("file is not a database"), std::string::npos);
}

// Covers opens that must throw instead of recovering. The exception text has to equal the system's
// or SQLite's message exactly.
TEST(LocalDatabases, AFailedOpenReportsTheSystemOrSqliteText) {
    struct Case {
        const char* name;
        // Receives the temporary directory, breaks something in it, and returns the path to open,
        // which may lie deeper.
        std::function<fs::path(const fs::path&)> prepare;  // returns the data directory
        std::string expected;
        bool needs_permissions = false;
    };
    const std::vector<Case> cases{
        {"read-only data directory",
         [](const fs::path& tmp) {
             // Replaces the permission bits with read and search, so notes.db cannot be created
             // inside. TempDir adds the missing bits back before it deletes the directory.
             fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_exec);
             return tmp;
         },
         "unable to open database file", true},
        {"notes.db is a folder",
         [](const fs::path& tmp) {
             fs::create_directory(tmp / "notes.db");
             return tmp;
         },
         "unable to open database file"},
        {"data directory below a regular file",
         [](const fs::path& tmp) {
             // Creates an empty regular file and closes it. A path that continues below a file
             // fails with ENOTDIR, and the expected text is taken from the error category so that
             // it follows the system's own wording.
             std::ofstream(tmp / "plain");
             return tmp / "plain" / "com.vorn.app";
         },
         std::error_code(ENOTDIR, std::generic_category()).message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_permissions && ::geteuid() == 0) {
            // Permission bits do not stop root.
            std::cout << "[ SKIPPED  ] " << c.name << ": running as root\n";
            continue;
        }
        TempDir tmp;
        const fs::path dir = c.prepare(tmp.path);
        try {
            notes::open_notes_db(dir);
            ADD_FAILURE() << "opened";
        } catch (const std::runtime_error& error) {
            // The right side is a std::string, so this compares characters and not pointers.
            EXPECT_EQ(error.what(), c.expected);
        }
    }
}

}  // namespace
}  // namespace vorn
