#pragma once

#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vorn::support {
class JsonWriter;
}

namespace vorn::notes {

// One row of `notes`. Optional members are the nullable columns.
struct Note {
    std::string id;
    std::string title;
    std::string content;
    std::optional<std::string> tags;
    std::string note_type;
    std::string status;
    std::optional<std::string> transcript;
    std::optional<std::int64_t> duration;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool favorite = false;
    bool archived = false;
    std::optional<std::string> color;
    std::optional<std::string> type_label;
    std::optional<std::string> folder_id;
    std::optional<std::string> qa;
};

// One row of `folders`.
struct Folder {
    std::string id;
    std::string name;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
};

// Every query that returns notes selects these sixteen columns, in table
// order; read_note_row relies on it.
#define VORN_NOTE_COLUMNS                                                                                   \
    "id, title, content, tags, noteType, status, transcript, duration, createdAt, updatedAt, favorite, " \
    "archived, color, typeLabel, folderId, qa"
inline constexpr const char* k_note_columns = VORN_NOTE_COLUMNS;
inline constexpr const char* k_folder_columns = "id, name, createdAt, updatedAt";

// The JSON records: every key always written, in table order, null when absent.
nlohmann::ordered_json note_json(const Note& note);
nlohmann::ordered_json folder_json(const Folder& folder);

// Map the current row of a statement over the note column list (or the folder
// columns). A column that does not hold its type fails with SQLite's
// conversion text, "Invalid column type <type> at index: <i>, name: <column>".
Note read_note_row(const SQLite::Statement& row);

// Writes the current row as its note_json record, straight from the columns,
// with read_note_row's checks and failures.
void write_note_row(support::JsonWriter& out, const SQLite::Statement& row);
Folder read_folder_row(const SQLite::Statement& row);

}  // namespace vorn::notes
