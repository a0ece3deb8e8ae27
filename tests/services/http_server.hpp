#pragma once

#include "services/realtime_stand_in.hpp"
#include "services/test_services.hpp"

#include <functional>
#include <memory>

namespace vorn::test_services {

// The sockets under TestServices: accepts on 127.0.0.1, reads each request,
// asks `handler` for the reply and plays it (delays, chunks, drops, stalls).
// Each connection is its own coroutine; keep-alive is honoured. A WebSocket
// upgrade goes to the realtime stand-in, after `on_upgrade` has seen it.
class HttpServer {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;
    using Observer = std::function<void(const RecordedRequest&)>;

    // Listening when it returns.
    HttpServer(Handler handler, RealtimeStandIn& realtime, Observer on_upgrade);
    ~HttpServer();                         // closes every connection, stalled ones included
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    unsigned short port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vorn::test_services
