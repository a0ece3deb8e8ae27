#pragma once

#include "notes/note.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn {
class App;
}

namespace vorn::notes {

class NotesDb;

// The listings, newest createdAt first, as the JSON text of the array of
// their note_json records, written straight from the rows. A row that does not
// map fails the whole listing; no partial list is returned. The text starts
// with `room` spaces that are not part of it, for the caller to write its
// envelope over.
std::string all_notes_json(NotesDb& db, std::size_t room = 0);
std::string manual_notes_json(NotesDb& db, std::size_t room = 0);
std::string automatic_notes_json(NotesDb& db, std::size_t room = 0);

// Notes whose title, content (as stored HTML) or transcript holds `query`
// under SQLite's LIKE: "%" and "_" in the query keep their wildcard meaning,
// and only ASCII letters match in either case.
std::string search_notes_json(NotesDb& db, const std::string& query, std::size_t room = 0);

// Notes of one type and/or status; an empty text is compared literally.
std::string filter_notes_json(NotesDb& db, const std::optional<std::string>& note_type,
                              const std::optional<std::string>& status, std::size_t room = 0);

// Deletes the note and emits "notes:deleted" {"id"}, whether or not it existed.
void delete_note(App& app, NotesDb& db, const std::string& id);

// Deletes every note (folders stay) and emits "notes:cleared" {}.
void clear_all_notes(App& app, NotesDb& db);

// Deletes the automatic notes that are not favourites and were created more
// than `days` days ago; days below 1 delete nothing. Emits "notes:cleanup"
// {"count"} when at least one went, and returns the count.
std::int64_t cleanup_old_notes(App& app, NotesDb& db, std::int64_t days);

// The automatic notes older than `cutoff` go: now − days × 86,400,000,
// saturated at the 64-bit minimum instead of overflowing.
std::int64_t cleanup_cutoff(std::int64_t now_ms, std::int64_t days);

// Folders by name, ignoring ASCII case.
std::vector<Folder> list_folders(NotesDb& db);

// Makes a folder (name as given), emits "folders:created" and returns it.
Folder create_folder(App& app, NotesDb& db, const std::string& name);

// Renames the folder, reads it back, emits "folders:updated" and returns it.
Folder rename_folder(App& app, NotesDb& db, const std::string& id, const std::string& name);

// Takes the folder's notes out of it and deletes the folder, both or neither,
// then emits "folders:deleted" {"id"}, whether or not the folder existed.
void delete_folder(App& app, NotesDb& db, const std::string& id);

}  // namespace vorn::notes
