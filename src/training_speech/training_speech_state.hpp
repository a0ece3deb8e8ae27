#pragma once

#include "support/guarded.hpp"

#include <memory>
#include <string_view>

namespace vorn::training_speech {

class TrainingSpeechSession;  // carries its stop signal and the task running it

// One slot: the active training-speech session, or nothing.
struct TrainingSpeechState {
    static constexpr std::string_view k_name = "TrainingSpeechState";
    support::Guarded<std::shared_ptr<TrainingSpeechSession>> slot;
};

}  // namespace vorn::training_speech
