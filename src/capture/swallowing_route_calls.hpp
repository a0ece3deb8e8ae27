#pragma once

#include "capture/audio_route.hpp"

#include <string>

namespace vorn::capture {

// The operations both captures share over their route, each swallowing what
// the route throws: a capture thread or reader has nobody to report to. A
// route whose record can no longer be used reads as "not a check" and takes
// no report.

// A capture lost for good (see `AudioRoute::capture_lost`).
void end_lost_capture(AudioRoute& target, const std::string& warning, const char* event);
// The capture's thread or reader has ended.
void mark_capture_ended(AudioRoute& target);
bool capture_is_audio_check(AudioRoute& target);

}  // namespace vorn::capture
