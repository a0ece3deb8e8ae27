/*
 * Shields a capture from its owner: each call into the AudioRoute runs through locked_or, which
 * turns a std::exception, such as a poisoned lock, into a fallback value, so the capture can still
 * finish its own teardown.
 */
#include "capture/capture_ops.hpp"

#include <exception>

namespace vorn::capture {
namespace {

template <class Fn>
auto locked_or(Fn&& fn, decltype(fn()) fallback) {
    try {
        return std::forward<Fn>(fn)();
    } catch (const std::exception&) {
        return fallback;
    }
}

}  // namespace

void end_lost_capture(AudioRoute& target, const std::string& warning, const char* event) {
    locked_or(
        [&] {
            target.capture_lost(warning, event);
            return true;
        },
        false);
}

void mark_capture_ended(AudioRoute& target) {
    locked_or(
        [&] {
            target.capture_ended();
            return true;
        },
        false);
}

bool capture_is_audio_check(AudioRoute& target) {
    // A throw answers false, so the caller then treats the owner as a session.
    return locked_or([&] { return target.is_audio_check(); }, false);
}

}  // namespace vorn::capture
