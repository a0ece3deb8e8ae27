/*
 * Runs route operations behind one wrapper that turns a std::exception into a fallback value, so a
 * failing route cannot break its caller here.
 */
#include "capture/swallowing_route_calls.hpp"

#include <exception>

namespace vorn::capture {
namespace {

// fn's result, or `fallback` when it throws.
template <class Fn>
auto run_swallowing(Fn&& fn, decltype(fn()) fallback) {
    try {
        return std::forward<Fn>(fn)();
    } catch (const std::exception&) {
        return fallback;
    }
}

}  // namespace

void end_lost_capture(AudioRoute& target, const std::string& warning, const char* event) {
    // The lambda returns true only to give run_swallowing a value type for its fallback; the
    // result is dropped.
    run_swallowing(
        [&] {
            target.capture_lost(warning, event);
            return true;
        },
        false);
}

void mark_capture_ended(AudioRoute& target) {
    run_swallowing(
        [&] {
            target.capture_ended();
            return true;
        },
        false);
}

bool capture_is_audio_check(AudioRoute& target) {
    return run_swallowing([&] { return target.is_audio_check(); }, false);
}

}  // namespace vorn::capture
