/*
 * Converts rows of the notes and folders tables into structs and JSON. There are two routes for a
 * note: read_note_row fills a Note that note_json can turn into a record, while write_note_row
 * streams the same record straight from the columns for the listings' text. Both routes must agree
 * on column positions, key order, null handling and type checks, so a change to one belongs in the
 * other.
 */
#include "notes/note.hpp"

#include "support/json_writer.hpp"
#include "support/sqlite.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace vorn::notes {
namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json or_null(const std::optional<T>& value) {
    // A default-constructed Json is null, so an absent value still has its key in the record.
    return value ? Json(*value) : Json();
}

// One reader per column kind, named after what the column must hold.
struct RowReader {
    // A reference to the live statement: the reader serves whichever row is current and must not
    // outlive the statement.
    const SQLite::Statement& row;

    std::string text(int index) const { return support::text_column(row.getColumn(index), index); }

    std::optional<std::string> optional_text(int index) const {
        if (row.isColumnNull(index)) return std::nullopt;
        return text(index);
    }

    std::int64_t integer(int index) const {
        const SQLite::Column column = row.getColumn(index);
        // SQLite types belong to values, not columns, and getInt64 would quietly turn a text such
        // as "abc" into 0. The check makes that an error, and rejects NULL as well.
        if (!column.isInteger()) support::throw_column_type_error(column, index);
        return column.getInt64();
    }

    std::optional<std::int64_t> optional_integer(int index) const {
        // NULL has to be tested first, because integer() would refuse it as a wrong type.
        if (row.isColumnNull(index)) return std::nullopt;
        return integer(index);
    }

    // Any nonzero integer is true, so 2 reads as true; write_note_row applies the same rule.
    bool boolean(int index) const { return integer(index) != 0; }
};

}  // namespace

Json note_json(const Note& note) {
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the output.
    Json out = Json::object();
    out["id"] = note.id;
    out["title"] = note.title;
    out["content"] = note.content;
    out["tags"] = or_null(note.tags);
    out["noteType"] = note.note_type;
    out["status"] = note.status;
    out["transcript"] = or_null(note.transcript);
    out["duration"] = or_null(note.duration);
    out["createdAt"] = note.created_at;
    out["updatedAt"] = note.updated_at;
    out["favorite"] = note.favorite;
    out["archived"] = note.archived;
    out["color"] = or_null(note.color);
    out["typeLabel"] = or_null(note.type_label);
    out["folderId"] = or_null(note.folder_id);
    out["qa"] = or_null(note.qa);
    return out;
}

Json folder_json(const Folder& folder) {
    Json out = Json::object();
    out["id"] = folder.id;
    out["name"] = folder.name;
    out["createdAt"] = folder.created_at;
    out["updatedAt"] = folder.updated_at;
    return out;
}

// The numbers are positions in VORN_NOTE_COLUMNS, from 0 for id to 15 for qa. A column added in
// the middle shifts every later index, here and in write_note_row. The statement must be standing
// on a row.
Note read_note_row(const SQLite::Statement& row) {
    const RowReader read{row};
    Note note;
    note.id = read.text(0);
    note.title = read.text(1);
    note.content = read.text(2);
    note.tags = read.optional_text(3);
    note.note_type = read.text(4);
    note.status = read.text(5);
    note.transcript = read.optional_text(6);
    note.duration = read.optional_integer(7);
    note.created_at = read.integer(8);
    note.updated_at = read.integer(9);
    note.favorite = read.boolean(10);
    note.archived = read.boolean(11);
    note.color = read.optional_text(12);
    note.type_label = read.optional_text(13);
    note.folder_id = read.optional_text(14);
    note.qa = read.optional_text(15);
    return note;
}

// A wrong type throws with the object still open and earlier keys already written, so the caller
// has to discard the partial output.
void write_note_row(support::JsonWriter& out, const SQLite::Statement& row) {
    // Each column is looked at once for its type; the texts go from the
    // statement's own buffer into the answer, uncopied.
    auto text = [&](const char* key, int index, bool optional) {
        const SQLite::Column column = row.getColumn(index);
        const int type = column.getType();
        out.key(key);
        if (type == SQLite::TEXT) {
            // For a text value the blob call gives its bytes unconverted, and the explicit length
            // keeps embedded zero bytes. The pointer holds only until the statement steps or
            // resets, so it is used at once. An empty text may come as a null pointer with length
            // 0.
            const char* bytes = static_cast<const char*>(column.getBlob());
            out.string({bytes, static_cast<std::size_t>(column.getBytes())});
        } else if (optional && type == SQLite::Null) {
            out.null();
        } else {
            support::throw_column_type_error(column, index);
        }
    };
    // Takes the writing step as a parameter, so numbers and flags share one type check. Unlike
    // text, it does not write the key; the caller does that first.
    auto integer = [&](int index, bool optional, auto write) {
        const SQLite::Column column = row.getColumn(index);
        const int type = column.getType();
        if (type == SQLite::INTEGER) {
            write(column.getInt64());
        } else if (optional && type == SQLite::Null) {
            out.null();
        } else {
            support::throw_column_type_error(column, index);
        }
    };
    auto number = [&](std::int64_t value) { out.integer(value); };
    auto flag = [&](std::int64_t value) { out.boolean(value != 0); };
    out.begin_object();
    text("id", 0, false);
    text("title", 1, false);
    text("content", 2, false);
    text("tags", 3, true);
    text("noteType", 4, false);
    text("status", 5, false);
    text("transcript", 6, true);
    out.key("duration");
    // Duration is the one integer that may be NULL: 90 is written as 90, NULL as null.
    integer(7, true, number);
    out.key("createdAt");
    integer(8, false, number);
    out.key("updatedAt");
    integer(9, false, number);
    out.key("favorite");
    integer(10, false, flag);
    out.key("archived");
    integer(11, false, flag);
    text("color", 12, true);
    text("typeLabel", 13, true);
    text("folderId", 14, true);
    text("qa", 15, true);
    out.end_object();
}

Folder read_folder_row(const SQLite::Statement& row) {
    const RowReader read{row};
    // Braces fill Folder in member order, which has to match the order of k_folder_columns.
    return Folder{read.text(0), read.text(1), read.integer(2), read.integer(3)};
}

}  // namespace vorn::notes
