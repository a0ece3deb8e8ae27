#include "chat/commands.hpp"

#include "core/command_table.hpp"
#include "chat/claude_chat.hpp"
#include "chat/text_chat.hpp"

namespace vorn::chat {
namespace {

std::vector<ChatMessage> messages_argument(const CommandCall& call) {
    return call.args.record("messages", read_chat_messages);
}

boost::asio::awaitable<CommandValue> stream_chat_command(CommandCall& call) {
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

}  // namespace

void register_commands(CommandTable& table) {
    table.async("stream_chat", stream_chat_command);
    table.async("stream_claude_chat", stream_claude_chat_command);
}

}  // namespace vorn::chat
