#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::support::websocket {

using Headers = std::vector<std::pair<std::string, std::string>>;

enum class Kind { text, binary, ping, pong, close };

// One frame as the application sees it: a whole data message, or a control
// frame with its payload (a close is sent without a code).
struct Message {
    Kind kind = Kind::text;
    std::string data;
};

class WebSocketError : public std::runtime_error {
public:
    explicit WebSocketError(const std::string& text) : std::runtime_error(text) {}
};

// A header value with a byte outside tab and 0x20-0x7E, refused before
// anything is sent.
class InvalidHeaderValue : public WebSocketError {
public:
    InvalidHeaderValue() : WebSocketError("failed to parse header value") {}
};

class SendTimeout : public WebSocketError {
public:
    SendTimeout() : WebSocketError("send timed out") {}
};

struct Endpoint {
    bool tls = true;
    std::string host;
    std::string port;    // "443" for wss, "80" for ws when the URL names none
    std::string target;  // path and query, "/" at least
};

// "wss://host[:port]/path?query" or "ws://..."; an IPv6 host in brackets
// ("ws://[::1]:8080", `host` without them); user info is refused.
// WebSocketError "invalid URL: ..." otherwise.
Endpoint parse_url(std::string_view url);

// Plain ws:// is allowed only to the scheme and host that VORN_REALTIME_URL_DEV
// names (the local stand-in for the provider); everything else is wss with the
// peer verified.
bool plain_allowed(const Endpoint& endpoint);

// A client connection. All socket work runs on the connection's own strand, so
// one task may read while another sends.
class Connection {
public:
    // Connects, verifies the peer (system CAs, SNI, host name) for wss, and
    // upgrades with `headers` sent as given. Header values with a byte outside
    // tab and 0x20-0x7E are refused before anything is sent ("failed to parse
    // header value").
    static boost::asio::awaitable<std::shared_ptr<Connection>> connect(boost::asio::any_io_executor executor,
                                                                       std::string url, Headers headers);

    virtual ~Connection() = default;

    // The next frame, in arrival order; pings are answered by the connection
    // itself and reported too. None when the stream ended without error
    // (after a close, or the peer's end of stream); WebSocketError on a failed read.
    virtual boost::asio::awaitable<std::optional<Message>> read() = 0;

    // Sends one frame within `limit`: past it the connection is dropped and
    // SendTimeout thrown. WebSocketError on a failed send.
    virtual boost::asio::awaitable<void> send(Message message, std::chrono::milliseconds limit) = 0;

    // Drops the TCP connection at once; pending reads and sends fail.
    virtual void abort() = 0;

    // Whether a send ran past its limit (the connection was dropped for it).
    virtual bool send_timed_out() const = 0;
};

}  // namespace vorn::support::websocket
