#pragma once

#include "capture/audio_route.hpp"
#include "capture/pcm16_level.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {
class App;
}

namespace vorn::capture {

// Starts resources/native-bin/audiotee for the target (a listening session's
// route, or an audio check's) and the tasks that read its output and its
// error stream. The error text when it cannot: nothing is left running then.
std::optional<std::string> start_system_audio_process(App& app, const Target& target);

// What the reader does when the helper's output ends: an audio check takes the
// failure itself; an active session is told and its connection closed.
void on_system_audio_capture_died(AudioRoute& target);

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
