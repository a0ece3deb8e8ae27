#pragma once

#include <exception>

namespace vorn::windows {

// Runs a window call whose failure the caller has nothing to do about.
template <class Fn>
void ignoring_failure(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception&) {
    }
}

}  // namespace vorn::windows
