#pragma once

#include "notes/note.hpp"
#include "notes/note_summary.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vorn {
class App;
}

namespace vorn::notes {

class NotesDb;

inline constexpr std::size_t k_min_transcript_chars = 40;
inline constexpr std::size_t k_max_instruction_chars = 1000;
inline constexpr const char* k_automatic_note_title = "Listen";
inline constexpr const char* k_transcript_too_short = "Transcript too short";
inline constexpr const char* k_instruction_too_long = "Summary instruction too long";

// What the end of a listening session hands over.
struct SessionTranscript {
    std::string transcript;
    std::string token;
    std::optional<std::int64_t> duration_sec;
    std::optional<std::int64_t> session_started_at;
    std::optional<std::string> qa;
};

// What the end of a session left: the note as last written (none when the
// transcript was too short to write one), and the error that ended it.
struct AutomaticNoteOutcome {
    std::optional<Note> note;
    std::optional<std::string> error;
};

// Turns a session's transcript into an automatic note: a trimmed transcript
// under 40 characters writes nothing; else a "generating" note is inserted,
// the summary requested with no lock held, and the note updated to "ready"
// with the record or to "error" with nothing else changed. The error is the
// update's, else the request's. A failed insertion throws its own error and
// goes no further.
boost::asio::awaitable<AutomaticNoteOutcome> generate_note_from_transcript(
    App& app, NotesDb& db, SessionTranscript session, std::chrono::milliseconds timeout = k_note_summary_timeout);

// A new record for a finished automatic note, with the user's instruction,
// from its stored transcript; writes nothing. Throws CommandError.
boost::asio::awaitable<Summary> preview_note_summary(App& app, NotesDb& db, std::string id, std::string token,
                                                     std::optional<std::string> instruction,
                                                     std::chrono::milliseconds timeout = k_note_summary_timeout);

}  // namespace vorn::notes
