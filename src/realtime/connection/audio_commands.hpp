#pragma once

#include "realtime/session_record/realtime_state.hpp"

#include <string>
#include <string_view>

namespace vorn {
class App;
class CommandTable;
}  // namespace vorn

namespace vorn::realtime {

// The message that appends one block of 24 kHz 16-bit mono PCM, given as
// Base64, to the service's input buffer. Every audio producer sends it.
std::string audio_append_message(std::string_view audio_base64);
// The same message for raw PCM, written in one allocation: the capture path
// sends one for every block it hands over.
std::string audio_append_message_for_pcm(std::string_view pcm16);

// Queues one block of 24 kHz 16-bit mono PCM (Base64, passed on unchanged) as
// "input_audio_buffer.append". A session that is not live, or is paused, drops
// it silently. Throws "No active WebSocket" without a writer and "channel
// closed" once the writer task has ended. With the record's lock held, so a
// pause cannot interleave with the queueing.
void send_audio_chunk(RealtimeSession& session, const std::string& audio_base64);

// Stops audio at once: ends the speech turn, drops a question-detection answer
// still streaming, closes the running generation as incomplete, cancels the
// answer on the service and clears its audio buffer. Never fails for want of a
// connection. With the record's lock held.
void pause_realtime_session(App& app, RealtimeSession& session);
void resume_realtime_session(RealtimeSession& session);

// `send_audio_chunk`, `pause_realtime_session` and `resume_realtime_session`.
void register_audio_commands(CommandTable& table);

}  // namespace vorn::realtime
