#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::test_services {

class RealtimeStandIn;
class UpdateFeed;

using Headers = std::vector<std::pair<std::string, std::string>>;

// What a route answers. With `chunks`, the body goes out in chunked transfer
// encoding, one chunk after each delay, and `body` is not used. Every member
// has an initialiser, so designated initialisers may name any few of them.
struct Reply {
    int status = 200;
    Headers headers{};
    std::string body{};
    std::chrono::milliseconds delay{0};  // before the head
    std::vector<std::pair<std::chrono::milliseconds, std::string>> chunks{};
    bool drop = false;   // close the socket without answering
    bool stall = false;  // read the request and never answer, until the client or the server goes
    bool truncate = false;  // with `chunks`: close the socket after them, without the last chunk
    bool stall_body = false;  // with `chunks`: after them, send nothing more until the client or the server goes
    // With `chunks`: no chunked encoding but this Content-Length, true or not,
    // and the chunks as plain body bytes; the connection closes after them
    // unless they add up to it.
    std::optional<std::uint64_t> content_length{};
    // Where the server notes when the first byte of the body went out (ns
    // since the epoch); the services give each request's reply one of its own.
    std::shared_ptr<std::atomic<std::int64_t>> first_body_byte_sent{};

    static Reply json(int status, const nlohmann::json& body);
    static Reply text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");
};

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query, as sent
    std::string path;    // without the query
    Headers headers;     // in the order received, names lower-cased
    std::string body;
    // When the first byte of the reply's body went out, in ns since the epoch;
    // 0 until then (and for a reply without a body).
    std::shared_ptr<std::atomic<std::int64_t>> first_body_byte_sent{};

    std::optional<std::string> header(std::string_view name) const;
};

// An HTTP/1.1 server on 127.0.0.1 with an ephemeral port that speaks the
// backend's API. Routes are matched by method and path; a scripted reply wins
// over the built-in one, and anything else gets a JSON 404. Every request but
// the control calls is recorded.
//
// Besides the scripted token, the account endpoints take every session token
// the services minted on a code exchange or a refresh. Without a state folder
// those are known to this instance alone; with one, to every instance started
// with the same folder, so that a signed-in app outlives a restart of them.
class TestServices {
public:
    static constexpr const char* k_default_token = "test-token";

    TestServices();  // listening when it returns
    explicit TestServices(const std::filesystem::path& state_dir);
    ~TestServices();
    TestServices(const TestServices&) = delete;
    TestServices& operator=(const TestServices&) = delete;

    std::string base_url() const;  // "http://127.0.0.1:PORT"

    void script(std::string method, std::string path, Reply reply);
    // Plays the replies in order, then repeats the last; an empty list removes the script.
    void script_sequence(std::string method, std::string path, std::vector<Reply> replies);
    // The scripted session token the built-in endpoints accept, besides the minted ones.
    void set_valid_token(std::string token);
    // Whether the built-in endpoints take this session token.
    bool accepts_token(std::string_view token) const;
    // Forgets every script (the built-in routes answer again) and every record,
    // the realtime stand-in's included.
    void reset();

    // The realtime provider's stand-in on the same port ("/v1/realtime").
    RealtimeStandIn& realtime();
    // The update feed and its package ("/updates/feed", "/updates/package").
    UpdateFeed& updates();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    void clear_requests();
    // Whether `n` requests to `path` have arrived within `limit`.
    bool wait_for_requests(std::string_view path, std::size_t n, std::chrono::milliseconds limit);

private:
    void listen();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vorn::test_services
