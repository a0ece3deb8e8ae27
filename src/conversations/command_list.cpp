/*
 * Describes the conversation commands as one constant table and holds no behaviour of its own.
 * Each row pairs a command name with the shape of its arguments and the ConversationsDb state
 * behind it, and one row also declares an empty result.
 */
#include "conversations/commands.hpp"

#include "conversations/conversations_db.hpp"
#include "core/command_signature.hpp"

namespace vorn::conversations {

// The rows of this feature's commands, beside their bodies in register_commands:
// optional arguments may be absent or null; every other one is required.
const std::vector<CommandSpec>& command_list() {
    using K = CommandKind;
    using T = ArgType;
    using R = ResultType;
    // Built on the first call and kept until exit, so the returned reference stays valid. The flag
    // after an argument's type is true where the handler copes with its absence: conversationType
    // in get_conversations and initialMessage in create_conversation. R::none fits
    // delete_conversation because its handler returns an empty CommandValue.
    static const std::vector<CommandSpec> list = {
        {"get_conversations", K::sync, {{"conversationType", T::string, true}}, states<ConversationsDb>()},
        {"get_conversation", K::sync, {{"id", T::string, false}}, states<ConversationsDb>()},
        {"create_conversation", K::sync, {{"title", T::string, false}, {"conversationType", T::string, false}, {"initialMessage", T::record, true, "NewConversationMessage"}}, states<ConversationsDb>()},
        {"add_message", K::sync, {{"conversationId", T::string, false}, {"message", T::record, false, "NewConversationMessage"}}, states<ConversationsDb>()},
        {"rename_conversation", K::sync, {{"id", T::string, false}, {"newTitle", T::string, false}}, states<ConversationsDb>()},
        {"delete_conversation", K::sync, {{"id", T::string, false}}, states<ConversationsDb>(), R::none},
        {"toggle_pin", K::sync, {{"id", T::string, false}}, states<ConversationsDb>()},
        {"link_conversation_to_note", K::sync, {{"conversationId", T::string, false}, {"noteId", T::string, false}}, states<ConversationsDb>()},
        {"cleanup_old_conversations", K::sync, {{"olderThanDays", T::integer, false}}, states<ConversationsDb>()},
    };
    return list;
}

}  // namespace vorn::conversations
