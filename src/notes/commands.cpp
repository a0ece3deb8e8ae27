/*
 * Adapts command calls to the notes store: each body reads typed arguments by key, calls one store
 * or note function with the NotesDb held by the app, and turns the result into JSON. Listings
 * answer with ready JSON text, the other synchronous commands with a JSON value, and the two that
 * wait for a summary are coroutines. Failures are not caught here; they leave as exceptions.
 * register_commands ties the bodies to their names.
 */
#include "notes/commands.hpp"

#include "core/app.hpp"
#include "core/command_table.hpp"
#include "notes/automatic_note.hpp"
#include "notes/note_rows.hpp"
#include "notes/notes_db.hpp"
#include "notes/notes_store.hpp"
#include "core/command_error.hpp"

#include <optional>
#include <string>

namespace vorn::notes {
namespace {

NotesDb& notes_db(CommandCall& call) { return call.app.state<NotesDb>(); }

// Keeps "not given" apart from an empty text. update_note depends on this: for color, typeLabel
// and folderId, "" clears the column, while an absent value leaves it as it is.
std::optional<std::string> text(CommandCall& call, std::string_view key) {
    return call.args.optional<std::string>(key);
}

std::optional<std::int64_t> integer(CommandCall& call, std::string_view key) {
    return call.args.optional<std::int64_t>(key);
}

// The answer carries the same room value the text was built with, as in the other four listings.
TextAnswer get_notes_command(CommandCall& call) { return {all_notes_json(notes_db(call), k_text_answer_room), k_text_answer_room}; }

CommandValue create_note_command(CommandCall& call) {
    NewNote note;
    note.title = call.args.string("title");
    note.content = call.args.string("content");
    // Optional values go on as they came. The defaults for type, status and creation time are
    // chosen in insert_note_row, so they hold for callers that do not come through this command
    // too.
    note.tags = text(call, "tags");
    note.note_type = text(call, "noteType");
    note.status = text(call, "status");
    note.transcript = text(call, "transcript");
    note.duration = integer(call, "duration");
    note.created_at = integer(call, "createdAt");
    note.qa = text(call, "qa");
    return note_json(insert_note_row(call.app, notes_db(call), note));
}

// Every field is optional, so a call names just what it changes. The id travels beside the changes
// and not in them, because it selects the row and is never rewritten.
CommandValue update_note_command(CommandCall& call) {
    NoteChanges changes;
    changes.title = text(call, "title");
    changes.content = text(call, "content");
    changes.tags = text(call, "tags");
    changes.status = text(call, "status");
    changes.transcript = text(call, "transcript");
    changes.duration = integer(call, "duration");
    changes.favorite = call.args.optional<bool>("favorite");
    changes.archived = call.args.optional<bool>("archived");
    changes.color = text(call, "color");
    changes.type_label = text(call, "typeLabel");
    changes.created_at = integer(call, "createdAt");
    changes.folder_id = text(call, "folderId");
    return note_json(update_note_row(call.app, notes_db(call), call.args.string("id"), changes));
}

CommandValue delete_note_command(CommandCall& call) {
    delete_note(call.app, notes_db(call), call.args.string("id"));
    // Null is the answer the command's R::none row declares.
    return nullptr;
}

TextAnswer search_notes_command(CommandCall& call) {
    return {search_notes_json(notes_db(call), call.args.string("query"), k_text_answer_room), k_text_answer_room};
}

// Either filter may be absent, and is then passed on as nullopt, not as an empty text.
TextAnswer filter_notes_command(CommandCall& call) {
    return {filter_notes_json(notes_db(call), text(call, "noteType"), text(call, "status"), k_text_answer_room), k_text_answer_room};
}

CommandValue list_folders_command(CommandCall& call) {
    // Starts as an explicit array, so that having no folders answers [] and not null.
    CommandValue out = CommandValue::array();
    for (const Folder& folder : list_folders(notes_db(call))) out.push_back(folder_json(folder));
    return out;
}

CommandValue create_folder_command(CommandCall& call) {
    return folder_json(create_folder(call.app, notes_db(call), call.args.string("name")));
}

CommandValue rename_folder_command(CommandCall& call) {
    return folder_json(rename_folder(call.app, notes_db(call), call.args.string("id"), call.args.string("name")));
}

CommandValue delete_folder_command(CommandCall& call) {
    delete_folder(call.app, notes_db(call), call.args.string("id"));
    return nullptr;
}

// An asio awaitable starts only when awaited, so the body first reads the call at that point. The
// call is held by reference and must outlive the coroutine.
boost::asio::awaitable<CommandValue> generate_note_from_transcript_command(CommandCall& call) {
    // The values fill SessionTranscript in member order. Both times are optional integers standing
    // side by side, so swapping them would still compile. Braces evaluate left to right, so a
    // missing transcript is reported before a missing token.
    SessionTranscript session{call.args.string("transcript"), call.args.string("token"), integer(call, "durationSec"),
                              integer(call, "sessionStartedAt"), text(call, "qa")};
    auto outcome = co_await generate_note_from_transcript(call.app, notes_db(call), std::move(session));
    // Checked before the note, since an outcome can hold both: a note stored with status "error"
    // and the error that caused it. The caller then gets the exception, and the row stays in the
    // store.
    if (outcome.error) throw CommandError(*outcome.error);
    // The written note, so the caller can tell a note from none (a transcript too short for one).
    if (!outcome.note) co_return nullptr;
    co_return note_json(*outcome.note);
}

// Has no null answer, unlike the command above: it gives a record or throws. The record is just
// returned, so keeping it takes a separate update_note call.
boost::asio::awaitable<CommandValue> preview_note_summary_command(CommandCall& call) {
    co_return summary_json(co_await preview_note_summary(call.app, notes_db(call), call.args.string("id"),
                                                         call.args.string("token"), text(call, "instruction")));
}

TextAnswer get_manual_notes_command(CommandCall& call) { return {manual_notes_json(notes_db(call), k_text_answer_room), k_text_answer_room}; }

TextAnswer get_automatic_notes_command(CommandCall& call) {
    return {automatic_notes_json(notes_db(call), k_text_answer_room), k_text_answer_room};
}

CommandValue clear_all_notes_command(CommandCall& call) {
    clear_all_notes(call.app, notes_db(call));
    return nullptr;
}

CommandValue cleanup_old_notes_command(CommandCall& call) {
    // The day count is required, and the number handed back is the command's R::number result.
    return cleanup_old_notes(call.app, notes_db(call), call.args.integer("autoDeleteDays"));
}

}  // namespace

// The registration call follows the body's return type: sync_text for TextAnswer, sync for
// CommandValue, async for a coroutine. It does not show which commands are answered inline:
// clear_all_notes is registered just like delete_note, and their kinds differ only in
// command_list.
void register_commands(CommandTable& table) {
    table.sync_text("get_notes", get_notes_command);
    table.sync("create_note", create_note_command);
    table.sync("update_note", update_note_command);
    table.sync("delete_note", delete_note_command);
    table.sync_text("search_notes", search_notes_command);
    table.sync_text("filter_notes", filter_notes_command);
    table.sync("list_folders", list_folders_command);
    table.sync("create_folder", create_folder_command);
    table.sync("rename_folder", rename_folder_command);
    table.sync("delete_folder", delete_folder_command);
    table.async("generate_note_from_transcript", generate_note_from_transcript_command);
    table.async("preview_note_summary", preview_note_summary_command);
    // Answered inside the dispatcher call; the two listings as JSON text.
    table.sync_text("get_automatic_notes", get_automatic_notes_command);
    table.sync_text("get_manual_notes", get_manual_notes_command);
    table.sync("clear_all_notes", clear_all_notes_command);
    table.sync("cleanup_old_notes", cleanup_old_notes_command);
}

}  // namespace vorn::notes
