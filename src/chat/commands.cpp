/*
 * Connects the chat commands to their bodies. Each body copies the call's arguments into a request
 * struct, awaits the matching stream function and answers null, because the text reaches the
 * window while the command runs. The names registered at the end match the rows of command_list.
 */
#include "chat/commands.hpp"

#include "core/command_table.hpp"
#include "chat/claude_chat.hpp"
#include "chat/text_chat.hpp"
#include "chat/vision_chat.hpp"

namespace vorn::chat {
namespace {

// One reader for the three commands, so a conversation is parsed the same way whichever model
// answers it.
std::vector<ChatMessage> messages_argument(const CommandCall& call) {
    return call.args.record("messages", read_chat_messages);
}

boost::asio::awaitable<CommandValue> stream_chat_command(CommandCall& call) {
    // Held in this coroutine's frame: stream_chat takes it by reference, so it must live until the
    // await ends.
    const TextChatRequest request{messages_argument(call), call.args.optional<std::string>("model"),
                                  call.args.optional<std::string>("feature"), call.args.string("token")};
    co_await stream_chat(call.app, call.window, request);
    co_return nullptr;
}

boost::asio::awaitable<CommandValue> stream_claude_chat_command(CommandCall& call) {
    const ClaudeChatRequest request{messages_argument(call), call.args.string("model"),
                                    call.args.optional<std::string>("feature"), call.args.string("token")};
    co_await stream_claude_chat(call.app, call.window, request);
    co_return nullptr;
}

boost::asio::awaitable<CommandValue> stream_vision_chat_command(CommandCall& call) {
    VisionChatRequest request{call.args.string("prompt"), call.args.string("imageData"), call.args.string("token")};
    if (auto tokens = call.args.optional<std::uint64_t>("maxTokens")) request.max_tokens = static_cast<std::uint32_t>(*tokens);
    // Stays unset without the argument, which differs from an empty list: unset sends the prompt
    // alone, while build_vision_request_body refuses an empty conversation.
    if (call.args.has("messages")) request.messages = messages_argument(call);
    request.captured_at = call.args.optional<std::uint64_t>("capturedAt");
    co_await stream_vision_chat(call.app, call.window, request);
    co_return nullptr;
}

}  // namespace

void register_commands(CommandTable& table) {
    table.async("stream_chat", stream_chat_command);
    table.async("stream_claude_chat", stream_claude_chat_command);
    table.async("stream_vision_chat", stream_vision_chat_command);
}

}  // namespace vorn::chat
