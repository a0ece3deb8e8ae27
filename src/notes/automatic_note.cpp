/*
 * Summarises session transcripts into notes. generate_note_from_transcript first inserts a row
 * with status "generating", then awaits the summary and updates that same row to "ready" or
 * "error". preview_note_summary requests a summary for a transcript already stored and returns it
 * without writing to the database.
 */
#include "notes/automatic_note.hpp"

#include "notes/note_rows.hpp"
#include "notes/notes_db.hpp"
#include "core/command_error.hpp"
#include "support/sqlite.hpp"
#include "support/unicode_text.hpp"

#include <SQLiteCpp/Statement.h>

namespace vorn::notes {
namespace {

// A note of another type, or one still generating, is treated like an id that does not exist.
constexpr const char* k_select_transcript =
    "SELECT transcript FROM notes WHERE id = ?1 AND noteType = 'automatic' AND status != 'generating'";

// Returns a copy, so the connection is not held while the summary is awaited.
std::string stored_transcript(NotesDb& db, const std::string& id) {
    return db.connection().with([&](SQLite::Database& connection) {
        SQLite::Statement query(connection, k_select_transcript);
        query.bind(1, id);
        if (!query.executeStep()) throw CommandError(k_no_rows);
        return support::text_column(query.getColumn(0), 0);
    });
}

}  // namespace

boost::asio::awaitable<AutomaticNoteOutcome> generate_note_from_transcript(App& app, NotesDb& db,
                                                                          SessionTranscript session,
                                                                          std::chrono::milliseconds timeout) {
    AutomaticNoteOutcome outcome;
    const std::string transcript(support::trim_white_space(session.transcript));
    // Too short a transcript is no failure: the outcome has neither note nor error, and no row is
    // written.
    if (support::char_count(transcript) < k_min_transcript_chars) co_return outcome;

    NewNote placeholder;
    placeholder.title = k_automatic_note_title;
    placeholder.content = "";
    placeholder.note_type = "automatic";
    placeholder.status = "generating";
    placeholder.transcript = transcript;
    placeholder.duration = session.duration_sec;
    placeholder.created_at = session.session_started_at;
    placeholder.qa = std::move(session.qa);
    // Outside the try blocks: if the insert fails, the exception reaches the caller, while later
    // failures are put in the outcome.
    outcome.note = insert_note_row(app, db, placeholder);
    const std::string id = outcome.note->id;

    std::optional<Summary> summary;
    try {
        summary = co_await request_note_summary(app, transcript, std::move(session.token), "", timeout);
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }

    NoteChanges changes;
    if (summary) {
        changes.title = std::move(summary->title);
        changes.content = std::move(summary->content);
        changes.status = "ready";
    } else {
        changes.status = "error";
    }
    try {
        outcome.note = update_note_row(app, db, id, changes);
    } catch (const std::exception& e) {
        // The outcome keeps the note as inserted, and this error replaces one from the summary
        // request.
        outcome.error = e.what();
    }
    co_return outcome;
}

boost::asio::awaitable<Summary> preview_note_summary(App& app, NotesDb& db, std::string id, std::string token,
                                                     std::optional<std::string> instruction,
                                                     std::chrono::milliseconds timeout) {
    if (instruction && support::char_count(*instruction) > k_max_instruction_chars)
        throw CommandError(k_instruction_too_long);
    std::string transcript = stored_transcript(db, id);
    // Only the length check ignores surrounding white space; the transcript is sent as stored.
    if (support::char_count(support::trim_white_space(transcript)) < k_min_transcript_chars)
        throw CommandError(k_transcript_too_short);
    co_return co_await request_note_summary(app, std::move(transcript), std::move(token), instruction.value_or(""),
                                            timeout);
}

}  // namespace vorn::notes
