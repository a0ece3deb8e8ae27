/*
 * Runs the note and folder commands as SQL on the shared connection, each inside one hold of its
 * lock. Listings bind their arguments and hand the statement to one writer that turns rows
 * straight into JSON text. Changes run their SQL first and emit their event last, still under the
 * lock, so a failed statement throws before anything is announced and events follow the order of
 * the writes. Time stamps come from the database object's clock, read under that same lock.
 */
#include "notes/notes_store.hpp"

#include "core/app.hpp"
#include "notes/note_rows.hpp"
#include "notes/notes_db.hpp"
#include "core/command_error.hpp"
#include "support/json_writer.hpp"
#include "support/system.hpp"
#include "support/uuid.hpp"

#include <SQLiteCpp/Transaction.h>

#include <cstdint>
#include <limits>

namespace vorn::notes {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* k_select_all = "SELECT " VORN_NOTE_COLUMNS " FROM notes ORDER BY createdAt DESC";
constexpr const char* k_select_manual =
    "SELECT " VORN_NOTE_COLUMNS " FROM notes WHERE noteType = 'manual' ORDER BY createdAt DESC";
constexpr const char* k_select_automatic =
    "SELECT " VORN_NOTE_COLUMNS " FROM notes WHERE noteType = 'automatic' ORDER BY createdAt DESC";
// The one parameter serves all three columns, so a single bind is enough. A NULL transcript
// matches nothing by itself but does not hide a match in title or content. An empty query becomes
// "%%" and lists every note, since title is never NULL.
constexpr const char* k_search =
    "SELECT " VORN_NOTE_COLUMNS
    " FROM notes WHERE title LIKE ?1 OR content LIKE ?1 OR transcript LIKE ?1 ORDER BY createdAt DESC";
constexpr const char* k_filter_by_status =
    "SELECT " VORN_NOTE_COLUMNS " FROM notes WHERE status = ?1 ORDER BY createdAt DESC";
constexpr const char* k_filter_by_type =
    "SELECT " VORN_NOTE_COLUMNS " FROM notes WHERE noteType = ?1 ORDER BY createdAt DESC";
constexpr const char* k_filter_by_both =
    "SELECT " VORN_NOTE_COLUMNS " FROM notes WHERE noteType = ?1 AND status = ?2 ORDER BY createdAt DESC";

constexpr const char* k_delete_note = "DELETE FROM notes WHERE id = ?1";
constexpr const char* k_delete_all = "DELETE FROM notes";
// The comparison is strict, so a note created exactly at the cutoff stays. COALESCE makes a NULL
// favorite count as 0; compared directly, it would keep the row from being deleted.
constexpr const char* k_delete_old_automatic =
    "DELETE FROM notes WHERE createdAt < ?1 AND noteType = 'automatic' AND COALESCE(favorite, 0) = 0";

constexpr const char* k_list_folders = "SELECT id, name, createdAt, updatedAt FROM folders ORDER BY name COLLATE NOCASE ASC";
constexpr const char* k_insert_folder = "INSERT INTO folders (id, name, createdAt, updatedAt) VALUES (?1, ?2, ?3, ?3)";
constexpr const char* k_rename_folder = "UPDATE folders SET name = ?1, updatedAt = ?2 WHERE id = ?3";
constexpr const char* k_select_folder = "SELECT id, name, createdAt, updatedAt FROM folders WHERE id = ?1";
// The schema declares no foreign key on folderId, so nothing else clears the reference when a
// folder goes.
constexpr const char* k_detach_folder_notes = "UPDATE notes SET folderId = NULL WHERE folderId = ?1";
constexpr const char* k_delete_folder = "DELETE FROM folders WHERE id = ?1";

constexpr std::int64_t k_ms_per_day = 86'400'000;

// Steps the statement (its parameters bound) and writes every row. The text
// starts with the room the same listing took last time (its expanded SQL
// names the arguments too): a 100 MB answer grown step by step would touch
// twice its memory and copy every byte once more.
std::string write_notes(NotesDb& db, SQLite::Statement& query, std::size_t room) {
    // Must be taken after the binds: the expanded text is the key for the remembered size, so
    // searches for "a" and "b" keep separate entries.
    const std::string listing = query.getExpandedSQL();
    std::string out;
    out.reserve(room + db.listing_bytes(listing));
    support::prefer_huge_pages(out.data(), out.capacity());
    out.append(room, ' ');
    support::JsonWriter json(out);
    json.begin_array();
    while (query.executeStep()) write_note_row(json, query);
    json.end_array();
    // Stored without the room, so callers with different rooms can share the entry. With a room of
    // 10 and 200 bytes of JSON, 200 is stored and the next run reserves 10 + 200 + 16 = 226. A row
    // that throws skips this and leaves the earlier size in place.
    db.set_listing_bytes(listing, out.size() - room);
    return out;
}

// For listings without parameters. The statement is local to the callback, so it is finalized
// before the lock is released.
std::string list_with(NotesDb& db, const char* sql, std::size_t room) {
    return db.connection().with([&](SQLite::Database& connection) {
        SQLite::Statement query(connection, sql);
        return write_notes(db, query, room);
    });
}

Json id_payload(const std::string& id) {
    Json payload = Json::object();
    payload["id"] = id;
    return payload;
}

}  // namespace

std::string all_notes_json(NotesDb& db, std::size_t room) { return list_with(db, k_select_all, room); }
std::string manual_notes_json(NotesDb& db, std::size_t room) { return list_with(db, k_select_manual, room); }
std::string automatic_notes_json(NotesDb& db, std::size_t room) { return list_with(db, k_select_automatic, room); }

std::string search_notes_json(NotesDb& db, const std::string& query, std::size_t room) {
    return db.connection().with([&](SQLite::Database& connection) {
        SQLite::Statement search(connection, k_search);
        // Not escaped: the query's own "%" and "_" stay wildcards.
        search.bind(1, "%" + query + "%");
        return write_notes(db, search, room);
    });
}

std::string filter_notes_json(NotesDb& db, const std::optional<std::string>& note_type,
                              const std::optional<std::string>& status, std::size_t room) {
    // Decided before the lock is taken, because all_notes_json takes it itself.
    if (!note_type && !status) return all_notes_json(db, room);
    return db.connection().with([&](SQLite::Database& connection) {
        if (note_type && status) {
            SQLite::Statement query(connection, k_filter_by_both);
            query.bind(1, *note_type);
            query.bind(2, *status);
            return write_notes(db, query, room);
        }
        // Exactly one of the two is present here, and both statements expect it as ?1.
        SQLite::Statement query(connection, note_type ? k_filter_by_type : k_filter_by_status);
        query.bind(1, note_type ? *note_type : *status);
        return write_notes(db, query, room);
    });
}

void delete_note(App& app, NotesDb& db, const std::string& id) {
    db.connection().with([&](SQLite::Database& connection) {
        SQLite::Statement remove(connection, k_delete_note);
        remove.bind(1, id);
        remove.exec();
        app.emit(k_notes_deleted, id_payload(id));
    });
}

void clear_all_notes(App& app, NotesDb& db) {
    db.connection().with([&](SQLite::Database& connection) {
        SQLite::Statement(connection, k_delete_all).exec();
        app.emit(k_notes_cleared, Json::object());
    });
}

// For example, now 1,000,000,000,000 and 30 days give a span of 2,592,000,000 and a cutoff of
// 997,408,000,000. From 106,751,991,168 days on the product no longer fits, and the minimum
// returned matches no row because nothing is less than it.
std::int64_t cleanup_cutoff(std::int64_t now_ms, std::int64_t days) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t span = 0;
    std::int64_t cutoff = 0;
    // A span beyond the 64-bit range puts the cutoff before every possible createdAt.
    if (__builtin_mul_overflow(days, k_ms_per_day, &span)) return lowest;
    if (__builtin_sub_overflow(now_ms, span, &cutoff)) return lowest;
    return cutoff;
}

std::int64_t cleanup_old_notes(App& app, NotesDb& db, std::int64_t days) {
    return db.connection().with([&](SQLite::Database& connection) -> std::int64_t {
        // Read before days is checked, so a clock set before the epoch throws even when nothing
        // would be deleted.
        const std::int64_t now = db.now_ms();
        if (days < 1) return 0;
        SQLite::Statement remove(connection, k_delete_old_automatic);
        remove.bind(1, static_cast<int64_t>(cleanup_cutoff(now, days)));
        const std::int64_t count = remove.exec();
        if (count >= 1) {
            Json payload = Json::object();
            payload["count"] = count;
            app.emit(k_notes_cleanup, payload);
        }
        return count;
    });
}

std::vector<Folder> list_folders(NotesDb& db) {
    return db.connection().with([&](SQLite::Database& connection) {
        SQLite::Statement query(connection, k_list_folders);
        std::vector<Folder> folders;
        while (query.executeStep()) folders.push_back(read_folder_row(query));
        return folders;
    });
}

Folder create_folder(App& app, NotesDb& db, const std::string& name) {
    return db.connection().with([&](SQLite::Database& connection) {
        // The returned folder is built here rather than read back, so its fields must stay the
        // same values that are bound below.
        Folder folder;
        folder.id = support::new_uuid_v4();
        const std::int64_t now = db.now_ms();
        folder.name = name;
        folder.created_at = now;
        folder.updated_at = now;
        SQLite::Statement insert(connection, k_insert_folder);
        insert.bind(1, folder.id);
        insert.bind(2, folder.name);
        insert.bind(3, static_cast<int64_t>(now));  // one time for both columns
        insert.exec();
        app.emit(k_folders_created, folder_json(folder));
        return folder;
    });
}

Folder rename_folder(App& app, NotesDb& db, const std::string& id, const std::string& name) {
    return db.connection().with([&](SQLite::Database& connection) {
        const std::int64_t now = db.now_ms();
        SQLite::Statement rename(connection, k_rename_folder);
        rename.bind(1, name);
        rename.bind(2, static_cast<int64_t>(now));
        rename.bind(3, id);
        rename.exec();

        SQLite::Statement read_back(connection, k_select_folder);
        read_back.bind(1, id);
        // An unknown id makes the UPDATE change no rows without an error; this read is what
        // detects it, and the throw comes before the event.
        if (!read_back.executeStep()) throw CommandError(k_no_rows);
        Folder folder = read_folder_row(read_back);
        app.emit(k_folders_updated, folder_json(folder));
        return folder;
    });
}

void delete_folder(App& app, NotesDb& db, const std::string& id) {
    db.connection().with([&](SQLite::Database& connection) {
        // Together or not at all: a failed delete must not leave the notes detached.
        SQLite::Transaction transaction(connection);
        SQLite::Statement detach(connection, k_detach_folder_notes);
        detach.bind(1, id);
        detach.exec();
        SQLite::Statement remove(connection, k_delete_folder);
        remove.bind(1, id);
        remove.exec();
        // Commit comes before the event so that listeners never hear of a deletion that was rolled
        // back. An exception earlier leaves the transaction uncommitted, and its destructor undoes
        // the detach.
        transaction.commit();
        app.emit(k_folders_deleted, id_payload(id));
    });
}

}  // namespace vorn::notes
