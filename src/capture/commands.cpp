/*
 * Binds the command names to the code that runs them. The audio bodies unpack their arguments from
 * the CommandCall and pass them on, while register_screen_commands adds the screen commands to the
 * same table.
 */
#include "capture/commands.hpp"

#include "core/app.hpp"
#include "core/command_table.hpp"
#include "capture/audio_check.hpp"
#include "capture/mic_capture.hpp"
#include "capture/screen_commands.hpp"
#include "support/runtime.hpp"

namespace vorn::capture {

void register_commands(CommandTable& table) {
    table.async("request_microphone_access", [](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        App& app = call.app;
        auto ask = [&app] { return request_microphone_access(app); };
        // The source lookup runs as blocking work while this coroutine waits for its answer.
        co_return co_await app.runtime().run_blocking(std::move(ask));
    });
    table.async("start_audio_check", [](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        co_await start_audio_check(call.app, call.args.string("id"), call.args.string("source"));
        // start_audio_check yields no value; nullptr answers for the R::none of its row.
        co_return nullptr;
    });
    table.sync("audio_check_status", [](CommandCall& call) { return audio_check_status(call.app, call.args.string("id")); });
    table.async("stop_audio_check", [](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        co_await stop_audio_check(call.app, call.args.string("id"));
        co_return nullptr;
    });
    register_screen_commands(table);
}

}  // namespace vorn::capture
