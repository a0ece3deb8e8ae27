#pragma once

#include "realtime/realtime_state.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {
class App;
}

namespace vorn::capture {

using Target = std::shared_ptr<realtime::RealtimeState>;

// Starts resources/native-bin/audiotee for the target (a listening session's
// record, or an audio check's) and the tasks that read its output and its
// error stream. The error text when it cannot: nothing is left running then.
std::optional<std::string> start_system_audio_process(App& app, const Target& target);

// What the reader does when the helper's output ends: an audio check takes the
// failure itself; an active session is told and its connection closed.
void on_system_audio_capture_died(App& app, realtime::RealtimeState& target);

// What a capture does when it is lost for good: an audio check takes the
// failure itself (true); otherwise `capture_failed` is set and, for an active
// session, the warning logged, `event` sent and a close queued on the writer.
void end_lost_capture(App& app, realtime::RealtimeState& target, const std::string& warning, const char* event);

// The shared capture-state operations; each locks the record once.
bool capture_is_audio_check(realtime::RealtimeState& target);
void mark_capture_ended(realtime::RealtimeState& target);
bool fail_audio_check_capture(realtime::RealtimeState& target);
void emit_mic_level(App& app, double level);

// The RMS of 16-bit little-endian samples over 32767, at most 1; `bytes`
// holds whole samples.
double pcm16_level(std::string_view bytes);

// Whole samples for the level across reads that may end inside a sample:
// an odd byte waits for the next read.
class SampleJoiner {
public:
    // The level of the whole samples this chunk completes; none when it completes none.
    std::optional<double> level_of(std::string_view chunk);

private:
    std::string m_joined;
    std::optional<char> m_carry;
};

}  // namespace vorn::capture
