#include "training_speech/training_speech.hpp"

#include "core/command_signature.hpp"
#include "training_speech/training_speech_state.hpp"

namespace vorn::training_speech {

// The rows of this feature's commands, beside their bodies in register_commands:
// optional arguments may be absent or null; every other one is required.
const std::vector<CommandSpec>& command_list() {
    using K = CommandKind;
    using T = ArgType;
    static const std::vector<CommandSpec> list = {
        {"training_speech_available", K::sync, {{"language", T::string, false}}, {}},
        {"training_speech_heartbeat", K::sync, {{"speechId", T::string, false}}, states<TrainingSpeechState>()},
        {"start_training_speech", K::sync, {{"speechId", T::string, false}, {"language", T::string, false}}, states<TrainingSpeechState>()},
        {"stop_training_speech", K::async, {{"speechId", T::string, false}}, states<TrainingSpeechState>()},
    };
    return list;
}

}  // namespace vorn::training_speech
