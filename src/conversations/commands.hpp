#pragma once

#include "conversations/conversation_records.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vorn {
class App;
class CommandTable;
struct CommandSpec;
}  // namespace vorn

namespace vorn::conversations {

// Every command of this feature: its name, kind, arguments, states and result.
const std::vector<CommandSpec>& command_list();

class ConversationsDb;

// Stores one chat message in a single call. Without a conversation id a new
// conversation with `title` and `conversation_type` is created holding it
// ("conversations:created"); with one the message is added to that
// conversation, title and type unused ("conversations:updated"). Answers the
// whole conversation; a failure rolls everything back and sends no event.
Conversation store_conversation_message(ConversationsDb& db, App& app,
                                        const std::optional<std::string>& conversation_id, const std::string& title,
                                        const std::string& conversation_type, const NewConversationMessage& message);

// "conversations:created" with the whole conversation, messages included.
void emit_conversation_created(App& app, const Conversation& conversation);

// get_conversations, get_conversation, create_conversation, add_message,
// rename_conversation, delete_conversation, toggle_pin,
// link_conversation_to_note, cleanup_old_conversations.
void register_commands(CommandTable& table);

}  // namespace vorn::conversations
