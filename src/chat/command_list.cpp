#include "chat/commands.hpp"

#include "core/command_signature.hpp"

namespace vorn::chat {

// The rows of this feature's commands, beside their bodies in register_commands:
// optional arguments may be absent or null; every other one is required.
const std::vector<CommandSpec>& command_list() {
    using K = CommandKind;
    using T = ArgType;
    using R = ResultType;
    static const std::vector<CommandSpec> list = {
        {"stream_chat", K::async, {{"messages", T::array, false, "ChatMessage"}, {"model", T::string, true}, {"feature", T::string, true}, {"token", T::string, false}}, {}, R::none},
        {"stream_claude_chat", K::async, {{"messages", T::array, false, "ChatMessage"}, {"model", T::string, false}, {"feature", T::string, true}, {"token", T::string, false}}, {}, R::none},
        {"stream_vision_chat", K::async, {{"prompt", T::string, false}, {"imageData", T::string, false}, {"token", T::string, false}, {"maxTokens", T::small_count, true}, {"messages", T::array, true, "ChatMessage"}, {"capturedAt", T::count, true}}, {}, R::none},
    };
    return list;
}

}  // namespace vorn::chat
