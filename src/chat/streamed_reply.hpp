#pragma once

#include "support/http.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vorn::support {
class Runtime;
}

namespace vorn::chat {

// One item of a reply body, in the order it arrived.
struct BodyItem {
    enum class Kind { block, end, failure };
    Kind kind = Kind::end;
    std::string bytes{};     // a block's bytes
    std::string error{};     // a failure's text, the HTTP client's own
    bool timed_out = false;  // the failure is the client's time-out
};

// A backend reply whose status and headers have arrived and whose body is
// read block by block as it comes. The transfer runs on a thread of its own
// (never the blocking pool), which the runtime's shutdown ends; at most a few blocks wait between it and the reader, so a
// slow reader holds the transfer back instead of piling the body up.
class StreamedReply {
public:
    // Sends the request and waits for the head of the reply. Throws HttpError
    // with the client's text when no reply comes.
    static boost::asio::awaitable<std::unique_ptr<StreamedReply>> open(support::Runtime& runtime,
                                                                       support::http::Request request);

    // Stops a transfer whose body was not read to its end.
    ~StreamedReply();
    StreamedReply(const StreamedReply&) = delete;
    StreamedReply& operator=(const StreamedReply&) = delete;

    long status() const { return m_status; }
    const support::http::Headers& headers() const { return m_headers; }

    // The next item of the body; none when `limit` passes first (the wait
    // starts now). Without a limit it waits as long as the connection lasts.
    // After the end or a failure, every call answers the end.
    boost::asio::awaitable<std::optional<BodyItem>> next(std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // The status, the headers and the rest of the body read to its end; a
    // failed read gives an empty body. For replies that are errors.
    boost::asio::awaitable<support::http::Response> read_whole();

    struct Shared;

private:
    explicit StreamedReply(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    std::shared_ptr<Shared> m_shared;
    long m_status = 0;
    support::http::Headers m_headers;
    std::uint64_t m_waits = 0;
    bool m_done = false;
};

}  // namespace vorn::chat
