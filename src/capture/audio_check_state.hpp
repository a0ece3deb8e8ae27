#pragma once

#include "support/guarded.hpp"

#include <memory>
#include <string_view>

namespace vorn::capture {

class AudioCheck;  // a running level check of one source

// The running audio check, if any: at most one at a time.
struct AudioCheckState {
    static constexpr std::string_view k_name = "AudioCheckState";
    support::Guarded<std::shared_ptr<AudioCheck>> current;
};

}  // namespace vorn::capture
