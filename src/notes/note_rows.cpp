/*
 * Inserts and updates single notes. Both functions do all their work inside the connection's lock
 * and emit their event before leaving it, so events are emitted in the order of the writes. An
 * insert returns the note built from the values it bound, while an update runs several statements
 * in one transaction and returns the row read back. Absent optionals are bound as NULL, which an
 * insert stores and an update takes as "keep".
 */
#include "notes/note_rows.hpp"

#include "core/app.hpp"
#include "notes/notes_db.hpp"
#include "core/command_error.hpp"
#include "support/uuid.hpp"

#include <SQLiteCpp/Transaction.h>

namespace vorn::notes {
namespace {

// The placeholder numbers are the indexes insert_note_row binds, 1 to 11. A new column needs a
// name, a placeholder and a bind together.
constexpr const char* k_insert_note =
    "INSERT INTO notes (id, title, content, tags, noteType, status, transcript, duration, createdAt, updatedAt, qa) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// Absent values bind as NULL, so COALESCE keeps the stored one.
constexpr const char* k_update_note =
    "UPDATE notes SET title = COALESCE(?1, title), content = COALESCE(?2, content), tags = COALESCE(?3, tags), "
    "status = COALESCE(?4, status), transcript = COALESCE(?5, transcript), duration = COALESCE(?6, duration), "
    "favorite = COALESCE(?7, favorite), archived = COALESCE(?8, archived), createdAt = COALESCE(?9, createdAt), "
    "updatedAt = ?10 WHERE id = ?11";

// Uses the macro and not k_note_columns, because only literals join at compile time. The full
// column list is what read_note_row expects.
constexpr const char* k_select_note = "SELECT " VORN_NOTE_COLUMNS " FROM notes WHERE id = ?1";

// The three columns an empty text clears: one statement to clear, one to set.
struct ClearableColumn {
    // Takes the id as ?1, whereas the setting statement takes the text as ?1 and the id as ?2.
    const char* clear;
    const char* set;
};
constexpr ClearableColumn k_color{"UPDATE notes SET color = NULL WHERE id = ?1",
                                  "UPDATE notes SET color = ?1 WHERE id = ?2"};
constexpr ClearableColumn k_type_label{"UPDATE notes SET typeLabel = NULL WHERE id = ?1",
                                       "UPDATE notes SET typeLabel = ?1 WHERE id = ?2"};
constexpr ClearableColumn k_folder_id{"UPDATE notes SET folderId = NULL WHERE id = ?1",
                                      "UPDATE notes SET folderId = ?1 WHERE id = ?2"};

void bind_optional(SQLite::Statement& statement, int index, const std::optional<std::string>& value) {
    if (value) {
        statement.bind(index, *value);
    } else {
        // The bind overload without a value binds NULL.
        statement.bind(index);
    }
}

void bind_optional(SQLite::Statement& statement, int index, const std::optional<std::int64_t>& value) {
    if (value) {
        statement.bind(index, static_cast<int64_t>(*value));
    } else {
        statement.bind(index);
    }
}

void bind_optional(SQLite::Statement& statement, int index, const std::optional<bool>& value) {
    if (value) {
        // Stored as 1 or 0, since reading a flag requires an integer. False stays distinct from
        // absent: COALESCE(0, favorite) gives 0 and unsets the flag, while COALESCE(NULL,
        // favorite) keeps it.
        statement.bind(index, *value ? 1 : 0);
    } else {
        statement.bind(index);
    }
}

// Absent: nothing runs; "": the column becomes NULL; any other text is stored.
void apply_clearable(SQLite::Database& db, const ClearableColumn& column, const std::string& id,
                     const std::optional<std::string>& value) {
    if (!value) return;
    // Clearing needs its own statement: in the COALESCE update a NULL means "keep", so it could
    // never empty a column.
    if (value->empty()) {
        SQLite::Statement clear(db, column.clear);
        clear.bind(1, id);
        clear.exec();
        return;
    }
    SQLite::Statement set(db, column.set);
    set.bind(1, *value);
    set.bind(2, id);
    set.exec();
}

}  // namespace

Note insert_note_row(App& app, NotesDb& db, const NewNote& input) {
    return db.connection().with([&](SQLite::Database& connection) {
        Note note;
        note.id = support::new_uuid_v4();
        // Read once, so a note without a given creation time has equal created and updated times.
        const std::int64_t now = db.now_ms();
        note.title = input.title;
        note.content = input.content;
        note.tags = input.tags;
        // The default replaces only an absent value; an empty text is stored as given. The same
        // holds for status.
        note.note_type = input.note_type.value_or("manual");
        note.status = input.status.value_or("ready");
        note.transcript = input.transcript;
        note.duration = input.duration;
        note.created_at = input.created_at.value_or(now);
        note.updated_at = now;
        note.qa = input.qa;

        SQLite::Statement insert(connection, k_insert_note);
        insert.bind(1, note.id);
        insert.bind(2, note.title);
        insert.bind(3, note.content);
        bind_optional(insert, 4, note.tags);
        insert.bind(5, note.note_type);
        insert.bind(6, note.status);
        bind_optional(insert, 7, note.transcript);
        bind_optional(insert, 8, note.duration);
        insert.bind(9, static_cast<int64_t>(note.created_at));
        insert.bind(10, static_cast<int64_t>(note.updated_at));
        bind_optional(insert, 11, note.qa);
        insert.exec();

        // Not read back: favorite and archived are false and the three later
        // texts null, as the columns' defaults leave them.
        app.emit(k_notes_created, note_json(note));
        // The returned note equals the one in the event, with its id and times filled in.
        return note;
    });
}

Note update_note_row(App& app, NotesDb& db, const std::string& id, const NoteChanges& changes) {
    return db.connection().with([&](SQLite::Database& connection) {
        const std::int64_t now = db.now_ms();
        // One transaction: a failing statement leaves none of the others applied.
        SQLite::Transaction transaction(connection);

        SQLite::Statement update(connection, k_update_note);
        bind_optional(update, 1, changes.title);
        bind_optional(update, 2, changes.content);
        bind_optional(update, 3, changes.tags);
        bind_optional(update, 4, changes.status);
        bind_optional(update, 5, changes.transcript);
        bind_optional(update, 6, changes.duration);
        bind_optional(update, 7, changes.favorite);
        bind_optional(update, 8, changes.archived);
        bind_optional(update, 9, changes.created_at);
        // Bound on every call, so an update with no changes at all still moves updatedAt.
        update.bind(10, static_cast<int64_t>(now));
        update.bind(11, id);
        // An unknown id matches no row, which SQLite does not treat as an error; the read-back
        // below finds it out.
        update.exec();

        apply_clearable(connection, k_color, id, changes.color);
        apply_clearable(connection, k_type_label, id, changes.type_label);
        // The folder id is not checked against `folders`.
        apply_clearable(connection, k_folder_id, id, changes.folder_id);

        // Reads inside the transaction, after all the updates, so the note shows the cleared and
        // set columns as well.
        SQLite::Statement read_back(connection, k_select_note);
        read_back.bind(1, id);
        if (!read_back.executeStep()) throw CommandError(k_no_rows);
        Note note = read_note_row(read_back);
        // The note owns copies of the values by now. Left on its row, the statement would keep the
        // SELECT open through the commit.
        read_back.reset();

        transaction.commit();
        // Comes after the commit, so a commit that throws announces nothing.
        app.emit(k_notes_updated, note_json(note));
        return note;
    });
}

}  // namespace vorn::notes
