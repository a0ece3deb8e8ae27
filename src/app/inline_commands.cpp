#include "app/inline_commands.hpp"

#include "app/sign_out.hpp"
#include "conversations/commands.hpp"
#include "conversations/conversations_db.hpp"
#include "core/app.hpp"
#include "core/command_table.hpp"
#include "notes/commands.hpp"
#include "platform/platform.hpp"

namespace vorn::app {

void register_commands(CommandTable& table) {
    table.sync("quit", [](CommandCall& call) {
        call.app.platform().quit();
        return nlohmann::json();
    });
    table.sync("close_whats_new_window", [](CommandCall& call) {
        auto& windows = call.app.platform().windows();
        if (windows.exists("whatsnew")) windows.close("whatsnew");
        return nlohmann::json();
    });
    table.sync("persist_conversation_message", [](CommandCall& call) {
        const auto message = call.args.record("message", conversations::read_new_conversation_message);
        return conversations::to_json(conversations::store_conversation_message(
            call.app.state<conversations::ConversationsDb>(), call.app,
            call.args.optional<std::string>("conversationId"), call.args.string("title"),
            call.args.string("conversationType"), message));
    });
    table.sync("get_automatic_notes", notes::get_automatic_notes_command);
    table.sync("get_manual_notes", notes::get_manual_notes_command);
    table.sync("clear_all_notes", notes::clear_all_notes_command);
    table.sync("cleanup_old_notes", notes::cleanup_old_notes_command);
    table.sync("sign_out", [](CommandCall& call) {
        sign_out(call.app);
        return CommandValue();
    });
}

}  // namespace vorn::app
