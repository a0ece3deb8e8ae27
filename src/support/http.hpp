#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::support {
class Runtime;
}

namespace vorn::support::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers{};  // sent in this order, exactly as given
    std::optional<std::string> body{};
    std::optional<std::chrono::milliseconds> timeout{};          // the whole exchange
    std::optional<std::chrono::milliseconds> connect_timeout{};  // up to the connection being made
    bool http1_only = false;
    bool follow_redirects = false;
    bool https_only = false;  // plain http refused, for the address and every redirect
    // Fails the transfer when no byte has arrived for this long (whole seconds).
    std::optional<std::chrono::milliseconds> stall_timeout{};
};

struct Response {
    long status = 0;
    Headers headers;  // names lower-cased, in the order received
    std::string body;

    // The raw bytes of the first header of that name, compared case-insensitively.
    std::optional<std::string> header(std::string_view name) const;
};

// The head of a reply as libcurl hands it over, one line at a time: status
// lines (of interim 1xx blocks and of followed redirects too), header lines,
// folded continuation lines, and the blank line that ends each block.
class ReplyHead {
public:
    // Reads one line, its CR LF on or off; true when it completed the head of
    // the final reply. Lines after that (a chunked body's trailers) are not read.
    bool read_line(std::string_view line, bool follow_redirects);

    long status() const { return m_status; }
    const Headers& headers() const { return m_headers; }  // names lower-cased, in the order received
    Headers take_headers() { return std::move(m_headers); }

private:
    long m_status = 0;
    Headers m_headers;
    bool m_complete = false;
};

// The status code of a status line ("HTTP/1.1 200 OK"): the digits after the
// first blank, 0 when there are none or more than three.
long parse_status_line(std::string_view line);

// A transport failure (no connection, TLS, time-out), a refused request, or a
// body that does not decode. The text never holds a header value or a body.
class HttpError : public std::runtime_error {
public:
    explicit HttpError(const std::string& text) : std::runtime_error(text) {}
};

class HttpCancelled : public HttpError {
public:
    HttpCancelled() : HttpError("request cancelled") {}
};

// At most this many transfers are open at once: each holds a thread while its
// peer takes its time, and a page can ask for many. One past the limit fails
// at once with TooManyTransfers, before any connection is made.
constexpr std::size_t k_max_open_transfers = 64;

class TooManyTransfers : public HttpError {
public:
    TooManyTransfers() : HttpError("Too many requests are in progress; try again when one has finished.") {}
};

// Cancels a streamed transfer from any thread; the transfer ends promptly,
// even while the server sends nothing.
class CancelToken {
public:
    void cancel();
    bool cancelled() const { return m_cancelled.load(); }

private:
    friend struct CancelRegistration;
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex;
    mutable std::vector<void*> m_waiting;  // transfers waiting in a poll, to wake; guarded by m_mutex
};

using HeadCallback = std::function<void(long status, const Headers& headers)>;
using ChunkCallback = std::function<void(std::string_view chunk)>;

// Blocking; one fresh connection handle per request, shared with nothing. A
// cancel throws HttpCancelled.
Response perform(const Request& request, const CancelToken* cancel = nullptr);

// Blocking. `on_head` runs once when the final header block is complete, before
// any chunk; `on_chunk` gets the body bytes as they arrive. The returned response
// has the status and headers and an empty body. A cancel throws HttpCancelled;
// what a callback throws ends the transfer and is rethrown here.
Response perform_streamed(const Request& request, const HeadCallback& on_head, const ChunkCallback& on_chunk,
                          const CancelToken* cancel = nullptr);

// `perform` on a thread of its own (Runtime::run_dedicated): a server that
// never answers holds no thread another command needs. The runtime's shutdown
// cancels it, and so does `cancel` when given (HttpCancelled).
boost::asio::awaitable<Response> send(Runtime& runtime, Request request,
                                      std::shared_ptr<CancelToken> cancel = nullptr);

// The body as JSON; HttpError "error decoding response body: ..." when it is not.
nlohmann::json parse_json_body(const Response& response);

// "401 Unauthorized"; "<code> <unknown status code>" without a standard phrase.
std::string status_text(long code);

}  // namespace vorn::support::http
