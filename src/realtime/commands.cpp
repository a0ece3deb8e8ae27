/*
 * Holds the bodies of the context, language and read-out commands and binds them, with those of
 * the audio, scheduler and reading-follow parts, to their names in the command table. A body reads
 * its arguments from the call, reaches shared state through the app and works on it inside with(),
 * which gives access under that state's lock. Results leave as JSON, or as null when there is
 * nothing to report.
 */
#include "realtime/commands.hpp"

#include "core/app.hpp"
#include "core/command_table.hpp"
#include "realtime/context/apply_listen_context.hpp"
#include "realtime/connection/audio_commands.hpp"
#include "realtime/context/context_sources.hpp"
#include "realtime/connection/credential_mint.hpp"
#include "realtime/context/listen_context_store.hpp"
#include "realtime/answers/listen_request.hpp"
#include "realtime/session_record/realtime_state.hpp"
#include "realtime/answers/reading_follow.hpp"
#include "realtime/answers/scheduler.hpp"

namespace vorn::realtime {
namespace {

ListenContext context_argument(const CommandCall& call) { return call.args.record("context", read_listen_context); }

// Changes only the stored context; update_listen_context hands the same argument to
// apply_listen_context together with the app instead.
CommandValue set_listen_context(CommandCall& call) {
    const ListenContext incoming = context_argument(call);
    call.app.state<ListenContextStore>().stored.with([&](std::optional<ListenContext>& slot) {
        // Reading and writing the slot in one with() call keeps a concurrent set or clear from
        // slipping in between the merge and the store.
        slot = slot ? merge_listen_context(*slot, incoming) : incoming;
    });
    return nullptr;
}

CommandValue get_listen_context(CommandCall& call) {
    // The lambda returns a copy, so the JSON is built after the store is released.
    auto stored = call.app.state<ListenContextStore>().stored.with([](auto& slot) { return slot; });
    return stored ? listen_context_json(*stored) : CommandValue(nullptr);
}

CommandValue clear_listen_context(CommandCall& call) {
    call.app.state<ListenContextStore>().stored.with([](auto& slot) { slot.reset(); });
    return nullptr;
}

CommandValue update_listen_context(CommandCall& call) {
    apply_listen_context(call.app, context_argument(call));
    return nullptr;
}

CommandValue set_preferred_language(CommandCall& call) {
    const std::string& language = call.args.string("language");
    ListenContext incoming;
    // An empty string and "auto" both leave the language unset, while "fr" is passed on as "fr".
    if (!language.empty() && language != "auto") incoming.language = language;
    // The replace rule is given explicitly here; update_listen_context relies on the default rule.
    apply_listen_context(call.app, incoming, LanguageRule::replace);
    return nullptr;
}

CommandValue get_listen_requests(CommandCall& call) {
    // The list is turned into JSON inside with(), because the items belong to the session and may
    // change once it is released.
    return call.app.state<RealtimeState>().session.with(
        [](RealtimeSession& s) { return listen_request_list_json(s.requests.items); });
}

CommandValue get_recent_transcript(CommandCall& call) {
    return call.app.state<RealtimeState>().session.with([](RealtimeSession& s) {
        auto lines = CommandValue::array();
        for (const auto& line : s.recent_transcript_lines) lines.push_back(line);
        return lines;
    });
}

}  // namespace

// The names have to match the rows of command_list. A few bodies are lambdas because their
// functions take the app or plain strings rather than a CommandCall.
void register_commands(CommandTable& table) {
    table.sync("set_listen_context", set_listen_context);
    table.sync("get_listen_context", get_listen_context);
    table.sync("clear_listen_context", clear_listen_context);
    table.sync("update_listen_context", update_listen_context);
    table.sync("set_preferred_language", set_preferred_language);
    table.sync("get_listen_requests", get_listen_requests);
    table.sync("get_recent_transcript", get_recent_transcript);
    table.sync("get_listen_context_sources", [](CommandCall& call) { return get_listen_context_sources(call.app); });
    table.async("start_practice_voice", [](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        co_return co_await start_practice_voice(call.app, call.args.string("token"), call.args.string("instructions"));
    });
    register_audio_commands(table);
    register_scheduler_commands(table);
    register_reading_follow_commands(table);
}

}  // namespace vorn::realtime
