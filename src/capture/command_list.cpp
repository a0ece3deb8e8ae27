/*
 * Describes the capture commands as data: each row gives a command's name, whether it is sync or
 * async, its arguments, the states it uses and its result type. The table holds no behaviour.
 */
#include "capture/commands.hpp"

#include "capture/screen_watch_state.hpp"
#include "core/command_signature.hpp"

namespace vorn::capture {

// The rows of this feature's commands, beside their bodies in register_commands:
// optional arguments may be absent or null; every other one is required.
const std::vector<CommandSpec>& command_list() {
    using K = CommandKind;
    using T = ArgType;
    using R = ResultType;
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. The flag closing each argument marks it optional: monitorId (true) may be left out,
    // id (false) may not. A row without an R value takes CommandSpec's default.
    static const std::vector<CommandSpec> list = {
        {"start_screen_watch", K::sync, {{"monitorId", T::small_count, true}}, states<ScreenWatchState>(), R::none},
        {"stop_screen_watch", K::sync, {}, states<ScreenWatchState>(), R::none},
        {"screen_watch_status", K::sync, {}, states<ScreenWatchState>()},
        {"screen_watch_image", K::sync, {{"id", T::string, false}}, states<ScreenWatchState>(), R::string},
        {"audio_check_status", K::sync, {{"id", T::string, false}}, {}},
        {"start_audio_check", K::async, {{"id", T::string, false}, {"source", T::string, false}}, {}, R::none},
        {"stop_audio_check", K::async, {{"id", T::string, false}}, {}, R::none},
        {"request_microphone_access", K::async, {}, {}},
        {"list_capture_monitors", K::async, {}, {}},
        {"capture_screen", K::async, {}, {}, R::string},
        {"capture_chat_frame", K::async, {{"monitorId", T::small_count, true}, {"maxAgeMs", T::count, true}}, {}},
    };
    return list;
}

}  // namespace vorn::capture
