/*
 * Runs the HTTP backend the tests talk to and keeps what they script and observe. A request goes
 * first to the control API if its path has that prefix; otherwise it is recorded, then offered to
 * the scripts, the update feed and the built-in routes in turn, ending in the 404 reply. Server
 * callbacks and test calls share the scripts, records and valid token under one mutex, and each
 * new record wakes the waiting tests.
 */
#include "services/test_services.hpp"

#include "services/http_server.hpp"
#include "services/realtime_stand_in.hpp"
#include "services/routes.hpp"
#include "services/session_tokens.hpp"
#include "services/update_feed.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

namespace vorn::test_services {
namespace {

// The four-iterator form makes names of unequal length differ instead of reading past the shorter.
// The unsigned char parameters keep bytes above 127 from reaching tolower as negative values.
bool iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

Reply Reply::json(int status, const nlohmann::json& body) {
    Reply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    // Compact output; invalid UTF-8 in a string becomes the replacement character, where the
    // default handler would throw.
    r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return r;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
    Reply r;
    r.status = status;
    r.headers = {{"Content-Type", std::move(content_type)}};
    r.body = std::move(body);
    return r;
}

// Returns the first match when a header is repeated.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

struct TestServices::Impl {
    struct Script {
        std::vector<Reply> replies;
        std::size_t next = 0;
    };

    // Guards `scripts`, `records` and `valid_token`.
    mutable std::mutex mutex;
    std::condition_variable arrived;
    std::map<std::pair<std::string, std::string>, Script> scripts;
    std::vector<RecordedRequest> records;
    std::string valid_token = k_default_token;
    SessionTokenMint mint;
    RealtimeStandIn realtime;
    UpdateFeed updates;
    // Last: its connections call back into the members above until it is gone.
    std::unique_ptr<HttpServer> server;

    // The caller must hold the mutex, as this advances the script's position.
    std::optional<Reply> scripted(const RecordedRequest& request) {
        auto it = scripts.find({request.method, request.path});
        if (it == scripts.end()) return std::nullopt;
        Script& s = it->second;
        // With replies A and B, `next` runs 0, 1, 2 and then stays, giving A, B, B. The list must
        // not be empty, or size() - 1 would wrap round; script_sequence erases the entry in that
        // case.
        const Reply& reply = s.replies[std::min(s.next, s.replies.size() - 1)];
        if (s.next < s.replies.size()) ++s.next;
        return reply;
    }
};

TestServices::TestServices() : m_impl(std::make_unique<Impl>()) { listen(); }

TestServices::TestServices(const std::filesystem::path& state_dir) : m_impl(std::make_unique<Impl>()) {
    // Replaces the mint's process-only key before listening, so no request is answered with the
    // earlier one.
    m_impl->mint = SessionTokenMint(state_dir);
    listen();
}

void TestServices::listen() {
    m_impl->server = std::make_unique<HttpServer>([this](const RecordedRequest& request) -> Reply {
        // Control calls are neither recorded nor scriptable.
        if (request.path.starts_with(k_control_prefix)) return control_reply(*this, request);
        RecordedRequest record = request;
        // The stored record and the reply share this one counter, so the time written while
        // sending shows up in a record made before the reply existed.
        record.first_body_byte_sent = std::make_shared<std::atomic<std::int64_t>>(0);
        Reply reply = [&] {
            std::string token;
            {
                // The record and the script lookup happen under one lock, so replies are handed
                // out in the order of the records. The token is copied out, and the lock ends
                // before the feed and the built-in routes run.
                std::lock_guard lock(m_impl->mutex);
                m_impl->records.push_back(record);
                m_impl->arrived.notify_all();
                if (auto reply = m_impl->scripted(request)) return *reply;
                token = m_impl->valid_token;
            }
            if (auto reply = m_impl->updates.reply(request)) return *reply;
            if (auto reply = builtin_reply(request, SessionTokens{std::move(token), m_impl->mint})) return *reply;
            return no_route();
        }();
        // Set last, on whichever reply was chosen: a scripted reply can serve many requests, and
        // each needs its own counter.
        reply.first_body_byte_sent = record.first_body_byte_sent;
        return reply;
    }, m_impl->realtime, [this](const RecordedRequest& request) {
        // This callback records and wakes waiters but picks no reply, so scripts aren't consulted
        // here.
        std::lock_guard lock(m_impl->mutex);
        m_impl->records.push_back(request);
        m_impl->arrived.notify_all();
    });
}

// Ends the server while m_impl is still set, because its callbacks reach the state through it.
TestServices::~TestServices() { m_impl->server.reset(); }

std::string TestServices::base_url() const { return "http://127.0.0.1:" + std::to_string(m_impl->server->port()); }

void TestServices::script(std::string method, std::string path, Reply reply) {
    script_sequence(std::move(method), std::move(path), {std::move(reply)});
}

void TestServices::script_sequence(std::string method, std::string path, std::vector<Reply> replies) {
    std::lock_guard lock(m_impl->mutex);
    auto key = std::make_pair(std::move(method), std::move(path));
    // A new list replaces the old one and starts from its first reply, however far the old one had
    // got.
    if (replies.empty()) m_impl->scripts.erase(key);
    else m_impl->scripts[std::move(key)] = Impl::Script{std::move(replies), 0};
}

void TestServices::set_valid_token(std::string token) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->valid_token = std::move(token);
}

bool TestServices::accepts_token(std::string_view token) const {
    std::lock_guard lock(m_impl->mutex);
    return SessionTokens{m_impl->valid_token, m_impl->mint}.accepts(token);
}

// The valid token and the mint's key stay as they are, so tokens accepted before are still
// accepted afterwards.
void TestServices::reset() {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->scripts.clear();
        m_impl->records.clear();
    }
    m_impl->realtime.reset();
    m_impl->updates.reset();
}

RealtimeStandIn& TestServices::realtime() { return m_impl->realtime; }
UpdateFeed& TestServices::updates() { return m_impl->updates; }

// The list is a copy, but its records still share their first_body_byte_sent counters with the
// stored ones, so a time noted later is visible in it.
std::vector<RecordedRequest> TestServices::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->records;
}

std::vector<RecordedRequest> TestServices::requests_to(std::string_view path) const {
    std::lock_guard lock(m_impl->mutex);
    std::vector<RecordedRequest> out;
    std::copy_if(m_impl->records.begin(), m_impl->records.end(), std::back_inserter(out),
                 [&](const RecordedRequest& r) { return r.path == path; });
    return out;
}

void TestServices::clear_requests() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->records.clear();
}

// Counts matching records already present, not just new arrivals: with two stored, n = 3 waits for
// one more and n = 2 returns true at once. Call clear_requests first to count afresh. The wait
// releases the mutex, which lets the callbacks add records; at the limit the result is whether the
// count was reached.
bool TestServices::wait_for_requests(std::string_view path, std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->arrived.wait_for(lock, limit, [&] {
        return static_cast<std::size_t>(std::count_if(m_impl->records.begin(), m_impl->records.end(),
                                                      [&](const RecordedRequest& r) { return r.path == path; })) >= n;
    });
}

}  // namespace vorn::test_services
