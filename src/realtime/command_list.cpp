/*
 * Describes the feature's commands as data: name, sync or async kind, arguments, the app states
 * declared for it and, where one is given, a result kind. The list carries no behaviour. Bodies
 * are attached to the same names through register_commands, so renaming a command or changing its
 * kind has to be done in both places. A record argument also names its record type, here
 * ListenContext.
 */
#include "realtime/commands.hpp"

#include "core/command_signature.hpp"
#include "realtime/answers/reading_follow_state.hpp"
#include "realtime/context/listen_context_store.hpp"
#include "realtime/session_record/realtime_state.hpp"

namespace vorn::realtime {

// The rows of this feature's commands, beside their bodies in register_commands:
// optional arguments may be absent or null; every other one is required.
const std::vector<CommandSpec>& command_list() {
    using K = CommandKind;
    using T = ArgType;
    using R = ResultType;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the language makes that first construction thread-safe. The third field of an
    // argument tells whether it is optional: in start_realtime_session token has false and must be
    // given, while context and audioSource have true. A row without a last field takes the default
    // result of CommandSpec.
    static const std::vector<CommandSpec> list = {
        {"start_realtime_session", K::async, {{"token", T::string, false}, {"context", T::record, true, "ListenContext"}, {"audioSource", T::string, true}}, states<RealtimeState, ListenContextStore>(), R::none},
        {"stop_realtime_session", K::async, {}, states<RealtimeState>(), R::none},
        {"pause_realtime_session", K::sync, {}, states<RealtimeState>(), R::none},
        {"resume_realtime_session", K::sync, {}, states<RealtimeState>(), R::none},
        {"send_audio_chunk", K::sync, {{"audioBase64", T::string, false}}, states<RealtimeState>(), R::none},
        {"get_listen_requests", K::sync, {}, states<RealtimeState>()},
        {"promote_listen_request", K::sync, {{"requestId", T::string, false}}, states<RealtimeState>(), R::none},
        {"follow_up_listen_request", K::sync, {{"parentId", T::string, false}, {"instruction", T::string, false}}, states<RealtimeState>()},
        {"get_recent_transcript", K::sync, {}, states<RealtimeState>()},
        {"set_listen_context", K::sync, {{"context", T::record, false, "ListenContext"}}, states<ListenContextStore>()},
        {"get_listen_context", K::sync, {}, states<ListenContextStore>()},
        {"clear_listen_context", K::sync, {}, states<ListenContextStore>()},
        {"update_listen_context", K::sync, {{"context", T::record, false, "ListenContext"}}, states<ListenContextStore, RealtimeState>(), R::none},
        {"set_preferred_language", K::sync, {{"language", T::string, false}}, states<ListenContextStore, RealtimeState>(), R::none},
        {"get_listen_context_sources", K::sync, {}, states<ListenContextStore, RealtimeState>()},
        {"start_practice_voice", K::async, {{"token", T::string, false}, {"instructions", T::string, false}}, {}},
        {"reading_follow_available", K::sync, {{"language", T::string, false}}, {}, R::boolean},
        {"start_reading_follow", K::sync, {{"followId", T::string, false}, {"requestId", T::string, false}, {"cues", T::array, false}, {"mode", T::string, true}, {"language", T::string, false}}, states<ReadingFollowState, RealtimeState>()},
        {"stop_reading_follow", K::async, {{"followId", T::string, false}}, states<ReadingFollowState>()},
    };
    // Callers share this one constant list, so nothing is copied per call.
    return list;
}

}  // namespace vorn::realtime
