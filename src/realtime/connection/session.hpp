#pragma once

#include "realtime/connection/credential_mint.hpp"
#include "realtime/context/listen_context.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace vorn {
class App;
class CommandTable;
}

namespace vorn::realtime {

// The provider's realtime endpoint; VORN_REALTIME_URL_DEV (scheme and host)
// stands in for the first part when set.
inline constexpr const char* k_realtime_origin = "wss://api.openai.com";
std::string realtime_url();
// The scheme and host alone, without a trailing slash; pages that open their
// own realtime connection (the Practice page) get it from the shell.
std::string realtime_origin();

// Turns the idle session record into a live listening session: the audio
// check stopped, the token checked, a credential and a reservation minted,
// the provider connected and configured, the capture and the session's tasks
// started, "realtime:connected". Throws CommandError with the reply's text.
boost::asio::awaitable<void> start_realtime_session(App& app, std::string token, std::optional<ListenContext> context,
                                                    std::optional<std::string> audio_source);

// Ends the session: the connection closed, the helper killed, the requests
// settled and published, the record reset, the usage total reported.
boost::asio::awaitable<void> stop_realtime_session(App& app);

// At quit: a live listening session is stopped as the user's stop would (its
// close frame, its usage report), while the runtime still runs, so nothing of
// it is left for the runtime's teardown. Waits at most `limit`, so that the
// quit stays prompt whatever the session does.
void stop_realtime_session_at_exit(App& app, std::chrono::milliseconds limit = std::chrono::milliseconds(500));

void register_session_commands(CommandTable& table);

}  // namespace vorn::realtime
