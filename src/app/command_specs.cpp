/*
 * Builds the one table that describes the application's commands: their names, kinds, arguments,
 * needed states and results. Features supply their own lists, and the commands that cross features
 * are listed here. The lists are copied together in a fixed order, then one row gets a state its
 * feature cannot name. The table is built on first use and handed out by const reference.
 */
#include "app/command_specs.hpp"

#include "account/auth_token_cache.hpp"
#include "account/commands.hpp"
#include "app_info/commands.hpp"
#include "capture/commands.hpp"
#include "chat/commands.hpp"
#include "conversations/commands.hpp"
#include "conversations/conversations_db.hpp"
#include "cursor_private/commands.hpp"
#include "dock_preferences/commands.hpp"
#include "documents/commands.hpp"
#include "documents/resume_db.hpp"
#include "notes/commands.hpp"
#include "onboarding/commands.hpp"
#include "realtime/commands.hpp"
#include "realtime/session_record/realtime_state.hpp"
#include "settings/commands.hpp"
#include "shortcuts/commands.hpp"
#include "training/commands.hpp"
#include "training_speech/training_speech.hpp"
#include "updater/commands.hpp"
#include "windows/commands.hpp"
#include "windows/dock_state.hpp"
#include "windows/overlay_memory.hpp"

#include <algorithm>
#include <stdexcept>

namespace vorn {
namespace {

// The commands whose bodies live with the dispatcher (app/inline_commands.cpp)
// and the flows that cross features.
const std::vector<CommandSpec>& own_command_list() {
    using K = CommandKind;
    using T = ArgType;
    using R = ResultType;
    // Optional arguments may be absent or null; every other one is required.
    static const std::vector<CommandSpec> list = {
        {"quit", K::inline_body, {}, {}, R::none},
        {"close_whats_new_window", K::inline_body, {}, {}, R::none},
        {"persist_conversation_message", K::inline_body, {{"conversationId", T::string, true}, {"title", T::string, false}, {"conversationType", T::string, false}, {"message", T::record, false, "NewConversationMessage"}}, states<conversations::ConversationsDb>()},
        {"get_ask_document_context", K::inline_body, {{"maxCharacters", T::count, false}, {"includeResume", T::boolean, true}}, states<documents::ResumeDb>()},
        {"report_practice_voice_usage", K::inline_body, {{"reservationId", T::string, false}, {"totalTokens", T::count, false}}, {}, R::none},
        {"sign_out", K::sync, {}, states<account::AuthTokenCache, windows::DockState, windows::OverlayMemory>(), R::none},
    };
    return list;
}

// The reference points into `specs` and is lost when the vector grows, so rows are looked up only
// after all lists are in. An unknown name throws, so renaming a command without updating its
// lookup stops the table from being built instead of silently dropping the added state.
CommandSpec& row(std::vector<CommandSpec>& specs, std::string_view name) {
    auto it = std::find_if(specs.begin(), specs.end(), [&](const CommandSpec& s) { return s.name == name; });
    if (it == specs.end()) throw std::logic_error("no command named " + std::string(name));
    return *it;
}

std::vector<CommandSpec> assemble() {
    using List = const std::vector<CommandSpec>& (*)();
    // The order here is the order of the rows in the table. A new feature's list must be added
    // here, or its commands will have no row.
    const List lists[] = {
        &own_command_list,
        &account::command_list,
        &settings::command_list,
        &app_info::command_list,
        &onboarding::command_list,
        &updater::command_list,
        &windows::command_list,
        &capture::command_list,
        &realtime::command_list,
        &chat::command_list,
        &notes::command_list,
        &documents::command_list,
        &conversations::command_list,
        &training_speech::command_list,
        &training::command_list,
        &dock_preferences::command_list,
        &cursor_private::command_list,
        &shortcuts::command_list,
    };
    std::vector<CommandSpec> specs;
    for (List list : lists) {
        const auto& rows = list();
        // Rows are copied, so the state added below changes this table and leaves the feature's
        // own list as it was.
        specs.insert(specs.end(), rows.begin(), rows.end());
    }
    // A practice speech shares the microphone with the listening session,
    // whose record its feature cannot name.
    row(specs, "start_training_speech").states.push_back(realtime::RealtimeState::k_name);
    return specs;
}

}  // namespace

const std::vector<CommandSpec>& command_specs() {
    // A function-local static is initialised once even when threads race to it. If assemble
    // throws, nothing is stored and the next call tries again.
    static const std::vector<CommandSpec> specs = assemble();
    return specs;
}

}  // namespace vorn
