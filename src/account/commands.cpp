/*
 * Connects the account commands to the functions that do the work. Saving and clearing the token
 * are synchronous handlers; the others are coroutines that await their result, so a slow reply
 * does not hold up the caller.
 */
#include "account/commands.hpp"

#include "account/deep_link.hpp"
#include "account/session_user.hpp"
#include "account/token_store.hpp"
#include "core/app.hpp"
#include "core/command_table.hpp"
#include "support/runtime.hpp"

namespace vorn::account {

void register_commands(CommandTable& table) {
    table.async("get_auth_state", [](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        co_return co_await get_auth_state(call.app);
    });
    table.sync("save_token", [](CommandCall& call) {
        // Arguments are fetched by name, so "token" must match the row in command_list().
        save_token(call.app, call.args.string("token"));
        return nlohmann::json();
    });
    // The opener's verdict can take a moment: waited for off the main thread.
    table.async("sign_in", [](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        // The closure copies a plain pointer to the app, so the work on the other thread does not
        // refer to `call`.
        App* app = &call.app;
        auto work = [app] {
            sign_in(*app);
            return true;
        };
        // The command answers only once sign_in has returned on the blocking worker.
        co_await call.app.runtime().run_blocking(std::move(work));
        co_return CommandValue();
    });
    table.sync("clear_token", [](CommandCall& call) {
        delete_session_token(call.app);
        return nlohmann::json();
    });
    table.async("validate_token", [](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        co_return co_await fetch_session_user(call.app.runtime(), call.args.string("token"));
    });
    table.async("refresh_token", [](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        co_return co_await refresh_token(call.app.runtime(), call.args.string("token"));
    });
}

}  // namespace vorn::account
