#pragma once

#include "capture/audio_check_state.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vorn {
class App;
}

namespace vorn::capture {

// The commands' bodies; failures are thrown as CommandError with their codes.
boost::asio::awaitable<void> start_audio_check(App& app, std::string id, std::string source);
nlohmann::ordered_json audio_check_status(App& app, const std::string& id);
boost::asio::awaitable<void> stop_audio_check(App& app, std::string id);

// Stops whatever check runs; the error text when its capture did not end.
boost::asio::awaitable<std::optional<std::string>> cancel_audio_check(App& app);
boost::asio::awaitable<std::optional<std::string>> halt_audio_check(App& app, std::shared_ptr<AudioCheckRoute> record);

}  // namespace vorn::capture
