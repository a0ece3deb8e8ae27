#pragma once

#include "services/realtime_stand_in.hpp"
#include "services/test_services.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace vorn::test_services {

// Whether the request asks to upgrade to a WebSocket.
bool is_websocket_upgrade(const RecordedRequest& request);

// Answers the upgrade of "/v1/realtime" (or refuses it with a 401 or 404) and
// then plays the stand-in's script on the connection. `leftover` holds the
// bytes read past the request's head.
boost::asio::awaitable<void> serve_realtime(RealtimeStandIn& stand_in, const RecordedRequest& request,
                                            boost::asio::ip::tcp::socket& socket, const std::string& leftover);

}  // namespace vorn::test_services
