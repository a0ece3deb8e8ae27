/*
 * Declares the notes and folders commands as data: each row gives a command's name, how it runs,
 * its arguments, the state it needs and, where stated, its kind of result. No command runs from
 * here. The bodies are bound under the same names by register_commands, and they read their
 * arguments by the same camelCase keys, so a renamed command or argument has to change in both
 * places.
 */
#include "notes/commands.hpp"

#include "core/command_signature.hpp"
#include "notes/notes_db.hpp"

namespace vorn::notes {

// The rows of this feature's commands, beside their bodies in register_commands:
// optional arguments may be absent or null; every other one is required.
const std::vector<CommandSpec>& command_list() {
    using K = CommandKind;
    using T = ArgType;
    using R = ResultType;
    // Built on the first call, with the thread-safe initialisation of a function-local static;
    // later calls return the same vector. The flag closing each argument is true when it may be
    // left out: update_note needs its id (false) but not its title (true). Rows marked R::none
    // belong to bodies that answer null, and R::number to the one that returns a count.
    static const std::vector<CommandSpec> list = {
        {"get_automatic_notes", K::inline_body, {}, states<NotesDb>()},
        {"get_manual_notes", K::inline_body, {}, states<NotesDb>()},
        {"clear_all_notes", K::inline_body, {}, states<NotesDb>(), R::none},
        {"cleanup_old_notes", K::inline_body, {{"autoDeleteDays", T::integer, false}}, states<NotesDb>(), R::number},
        {"get_notes", K::sync, {}, states<NotesDb>()},
        {"create_note", K::sync, {{"title", T::string, false}, {"content", T::string, false}, {"tags", T::string, true}, {"noteType", T::string, true}, {"status", T::string, true}, {"transcript", T::string, true}, {"duration", T::integer, true}, {"createdAt", T::integer, true}, {"qa", T::string, true}}, states<NotesDb>()},
        {"update_note", K::sync, {{"id", T::string, false}, {"title", T::string, true}, {"content", T::string, true}, {"tags", T::string, true}, {"status", T::string, true}, {"transcript", T::string, true}, {"duration", T::integer, true}, {"favorite", T::boolean, true}, {"archived", T::boolean, true}, {"color", T::string, true}, {"typeLabel", T::string, true}, {"createdAt", T::integer, true}, {"folderId", T::string, true}}, states<NotesDb>()},
        {"delete_note", K::sync, {{"id", T::string, false}}, states<NotesDb>(), R::none},
        {"search_notes", K::sync, {{"query", T::string, false}}, states<NotesDb>()},
        {"filter_notes", K::sync, {{"noteType", T::string, true}, {"status", T::string, true}}, states<NotesDb>()},
        {"list_folders", K::sync, {}, states<NotesDb>()},
        {"create_folder", K::sync, {{"name", T::string, false}}, states<NotesDb>()},
        {"rename_folder", K::sync, {{"id", T::string, false}, {"name", T::string, false}}, states<NotesDb>()},
        {"delete_folder", K::sync, {{"id", T::string, false}}, states<NotesDb>(), R::none},
        {"generate_note_from_transcript", K::async, {{"transcript", T::string, false}, {"token", T::string, false}, {"durationSec", T::integer, true}, {"sessionStartedAt", T::integer, true}, {"qa", T::string, true}}, states<NotesDb>()},
        {"preview_note_summary", K::async, {{"id", T::string, false}, {"token", T::string, false}, {"instruction", T::string, true}}, states<NotesDb>()},
    };
    return list;
}

}  // namespace vorn::notes
