#pragma once

#include "notes/note.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vorn {
class App;
}

namespace vorn::notes {

class NotesDb;

// Events of the notes store, broadcast to every window.
inline constexpr const char* k_notes_created = "notes:created";    // the new Note
inline constexpr const char* k_notes_updated = "notes:updated";    // the Note after the change
inline constexpr const char* k_notes_deleted = "notes:deleted";    // {"id"}
inline constexpr const char* k_notes_cleared = "notes:cleared";    // {}
inline constexpr const char* k_notes_cleanup = "notes:cleanup";    // {"count"}
inline constexpr const char* k_folders_created = "folders:created";  // the new Folder
inline constexpr const char* k_folders_updated = "folders:updated";  // the Folder after the change
inline constexpr const char* k_folders_deleted = "folders:deleted";  // {"id"}

// The read-back of an id that has no row.
inline constexpr const char* k_no_rows = "Query returned no rows";

// What a new note is made of; absent values get the store's defaults.
struct NewNote {
    std::string title;
    std::string content;
    std::optional<std::string> tags;
    std::optional<std::string> note_type;  // "manual" when absent
    std::optional<std::string> status;     // "ready" when absent
    std::optional<std::string> transcript;
    std::optional<std::int64_t> duration;
    std::optional<std::int64_t> created_at;  // now when absent
    std::optional<std::string> qa;
};

// The columns an update may change; an absent value keeps its column. For
// color, type_label and folder_id an empty text clears the column to NULL.
struct NoteChanges {
    std::optional<std::string> title;
    std::optional<std::string> content;
    std::optional<std::string> tags;
    std::optional<std::string> status;
    std::optional<std::string> transcript;
    std::optional<std::int64_t> duration;
    std::optional<bool> favorite;
    std::optional<bool> archived;
    std::optional<std::int64_t> created_at;
    std::optional<std::string> color;
    std::optional<std::string> type_label;
    std::optional<std::string> folder_id;
};

// Writes one new note (texts as given, untrimmed), emits "notes:created" with
// it under the lock and returns it, built from the values written.
Note insert_note_row(App& app, NotesDb& db, const NewNote& note);

// Applies `changes` to the note `id` in one transaction, stamping updatedAt
// on every call, reads the row back and emits "notes:updated" after the
// commit, under the lock. Any failure rolls every statement back and emits
// nothing; an unknown id fails with k_no_rows.
Note update_note_row(App& app, NotesDb& db, const std::string& id, const NoteChanges& changes);

}  // namespace vorn::notes
