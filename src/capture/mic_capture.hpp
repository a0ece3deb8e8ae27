#pragma once

#include "capture/audio_route.hpp"

#include <optional>
#include <cstdint>
#include <span>
#include <string>

namespace vorn {
class App;
}

namespace vorn::capture {

// Opens the default input source on a thread of its own ("mic-capture") that
// hands its 24 kHz blocks to the target: a session's route sends them, an
// audio check's measures them. The error text when it cannot start; nothing runs then.
std::optional<std::string> start_mic_capture(App& app, const Target& target);

// A failed microphone stream: an audio check takes it itself; an active
// session is told and its connection closed.
void on_mic_capture_failed(AudioRoute& target);

// Whether the microphone counts as granted: on a desktop without a permission
// prompt, whether a default input source exists.
bool request_microphone_access(App& app);

}  // namespace vorn::capture
