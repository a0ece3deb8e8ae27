/*
 * Drives the HTTP client over real connections to a local scripted server and compares what each
 * side saw. A test usually scripts a reply for a method and path, builds a Request, runs it
 * through perform, perform_streamed or the coroutine send, then checks the response, the error
 * text or the requests the server recorded. Cancelling and the limit on open transfers are tested
 * with replies that stay silent, so those tests order their threads by signals and not by
 * sleeping. The last tests need no server and feed status codes and header lines straight to the
 * parsing helpers.
 */
#include "support/http.hpp"

#include "services/test_services.hpp"
#include "support/runtime.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

namespace vorn::support::http {
namespace {

using namespace std::chrono_literals;
using test_services::Reply;
using test_services::TestServices;

// Keeps order and repeats, so comparing the result also checks the order of headers and that none
// was merged.
std::vector<std::string> names_of(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::vector<std::string> names;
    for (const auto& h : headers) names.push_back(h.first);
    return names;
}

std::string error_of(const Request& request) {
    try {
        perform(request);
    } catch (const HttpError& e) {
        return e.what();
    }
    return "(no error)";
}

// The request is taken by value, so the coroutine owns it while suspended; the runtime and the
// promise are references and must outlive it. When send throws, set_value is not reached and the
// exception goes to the completion handler given to spawn, which has to fail the promise.
boost::asio::awaitable<void> send_into(Runtime& runtime, Request request, std::promise<Response>& done) {
    done.set_value(co_await send(runtime, std::move(request)));
}

class HttpTest : public ::testing::Test {
protected:
    std::string url(const std::string& path) const { return services.base_url() + path; }
    TestServices services;
};

using HttpPerform = HttpTest;
using HttpStreamed = HttpTest;

TEST_F(HttpPerform, SendsOnlyTheGivenHeadersAndTheBodyUnchanged) {
    // Scripts match the path without the query: the request for /echo?x=1 below is answered by
    // this one and recorded under /echo.
    services.script("POST", "/echo", Reply::text(200, "ok"));
    Request post;
    post.method = "POST";
    post.url = url("/echo?x=1");
    // The empty value needs care, because libcurl drops a header given as "Name:" with nothing
    // after it.
    post.headers = {{"X-App-Client", "VornApp/1.3.4 webkitgtk"}, {"Content-Type", "application/json"}, {"X-Empty", ""}};
    // Big enough that libcurl would ask for 100-continue by itself.
    post.body = R"({"token":")" + std::string(2'000'000, 'a') + R"("})";
    EXPECT_EQ(perform(post).status, 200);

    Request bare_post;
    bare_post.method = "POST";
    bare_post.url = url("/echo");
    bare_post.body = "raw";
    perform(bare_post);

    Request get_with_accept;
    get_with_accept.url = url("/echo");
    get_with_accept.headers = {{"Accept", "text/event-stream"}};
    perform(get_with_accept);

    auto seen = services.requests_to("/echo");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].target, "/echo?x=1");
    // The whole list is compared, so an extra header such as Expect or User-Agent fails the test
    // too. The caller's headers stand in the order given, between the client's own.
    EXPECT_EQ(names_of(seen[0].headers),
              (std::vector<std::string>{"host", "accept", "x-app-client", "content-type", "x-empty", "content-length"}));
    EXPECT_EQ(seen[0].header("accept"), "*/*");
    EXPECT_EQ(seen[0].header("x-empty"), "");
    EXPECT_EQ(seen[0].body, *post.body);
    // No form content type slipped in for a body without one.
    EXPECT_EQ(names_of(seen[1].headers), (std::vector<std::string>{"host", "accept", "content-length"}));
    EXPECT_EQ(seen[1].body, "raw");
    EXPECT_EQ(seen[2].method, "GET");
    EXPECT_EQ(names_of(seen[2].headers), (std::vector<std::string>{"host", "accept"}));
    EXPECT_EQ(seen[2].header("accept"), "text/event-stream");
}

TEST_F(HttpPerform, ReadsStatusHeadersAndBody) {
    Reply reply = Reply::json(429, {{"code", "CLAUDE_RATE_LIMITED"}});
    reply.headers.emplace_back("X-Error-Code", "CLAUDE_RATE_LIMITED");
    reply.headers.emplace_back("X-Twice", "one");
    reply.headers.emplace_back("X-Twice", "two");
    services.script("GET", "/limited", reply);
    Request request;
    request.url = url("/limited");
    Response response = perform(request);
    EXPECT_EQ(response.status, 429);
    EXPECT_EQ(response.header("X-ERROR-CODE"), "CLAUDE_RATE_LIMITED");
    // A lookup gives the first of several equal names, whatever the case asked for; the list below
    // still holds both.
    EXPECT_EQ(response.header("x-twice"), "one");
    EXPECT_EQ(response.header("x-missing"), std::nullopt);
    EXPECT_EQ(names_of(response.headers),
              (std::vector<std::string>{"content-type", "x-error-code", "x-twice", "x-twice", "content-length"}));
    EXPECT_EQ(parse_json_body(response), nlohmann::json({{"code", "CLAUDE_RATE_LIMITED"}}));
}

TEST_F(HttpPerform, FollowsRedirectsOnlyWhenAsked) {
    Reply moved;
    moved.status = 302;
    moved.headers = {{"Location", "/there"}};
    services.script("GET", "/here", moved);
    services.script("GET", "/there", Reply::text(200, "arrived"));
    Request request;
    request.url = url("/here");
    // Without following, the 302 is an ordinary answer and no error.
    EXPECT_EQ(perform(request).status, 302);

    request.follow_redirects = true;
    int heads = 0;
    long head_status = 0;
    std::string body;
    // The head callback must stay quiet for the 302 and run once, for the reply that is finally
    // delivered. The Location header of the skipped reply must not be left in the response either.
    Response response = perform_streamed(
        request, [&](long status, const Headers&) { ++heads, head_status = status; },
        [&](std::string_view chunk) { body += chunk; });
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(head_status, 200);
    EXPECT_EQ(body, "arrived");
    EXPECT_EQ(response.header("location"), std::nullopt);
}

TEST_F(HttpPerform, TransportFailuresNameTheirKindAndTheUrl) {
    // This reply never comes, so only the request's own 300 ms timeout can end the transfer.
    Reply stall;
    stall.stall = true;
    services.script("GET", "/stall", stall);
    Reply drop;
    drop.drop = true;
    services.script("GET", "/drop", drop);

    Request timed;
    timed.url = url("/stall");
    timed.timeout = 300ms;
    EXPECT_EQ(error_of(timed), "error sending request for url (" + timed.url + "): operation timed out");

    Request refused;
    refused.url = "http://127.0.0.1:1/api";  // nothing listens on a privileged port here
    // Just the start is compared, as the rest is the detail of the network failure.
    EXPECT_EQ(error_of(refused).rfind("error sending request for url (http://127.0.0.1:1/api): network error: ", 0), 0u)
        << error_of(refused);

    Request dropped;
    dropped.url = url("/drop");
    EXPECT_NE(error_of(dropped).find("network error"), std::string::npos) << error_of(dropped);

    // With no scheme or host there is nothing to connect to, so the text speaks of building the
    // request and not of sending it.
    Request malformed;
    malformed.url = "/api/auth/get-session";
    EXPECT_EQ(error_of(malformed).rfind("error building request for url (/api/auth/get-session): ", 0), 0u)
        << error_of(malformed);

    // The error gives a position, here the very first character, and leaves out the body, which
    // may hold private data.
    Response not_json;
    not_json.body = "secret-ish reply";
    try {
        parse_json_body(not_json);
        ADD_FAILURE() << "parsed";
    } catch (const HttpError& e) {
        EXPECT_EQ(std::string(e.what()), "error decoding response body: expected valid JSON at line 1 column 1");
    }
}

TEST_F(HttpPerform, RefusesHeaderValuesOutsideVisibleAsciiWithoutQuotingThem) {
    // A line break would start a second header; the others are a non-ASCII letter, a NUL and DEL.
    // The NUL string needs its length of 8, or it would end after "nul".
    const std::string values[] = {"tok\r\nX-Injected: 1", "caf\xC3\xA9", std::string("nul\0byte", 8), "del\x7F"};
    for (const auto& value : values) {
        Request request;
        request.url = url("/api/auth/get-session");
        request.headers = {{"Authorization", "Bearer " + value}};
        const std::string text = error_of(request);
        EXPECT_EQ(text, "invalid header value for Authorization");
        EXPECT_EQ(text.find(value), std::string::npos);
    }
    // Refused before anything was sent: the server saw no request at all.
    EXPECT_TRUE(services.requests().empty());

    // Tab is the one control character shown to be allowed. The 404 only means that /tab has no
    // script; what matters is that the value arrived unchanged.
    Request tab;
    tab.url = url("/tab");
    tab.headers = {{"X-Tab", "a\tb"}};
    EXPECT_EQ(perform(tab).status, 404);
    EXPECT_EQ(services.requests_to("/tab").at(0).header("x-tab"), "a\tb");
}

TEST_F(HttpStreamed, GivesTheHeadFirstThenEachChunkAsItArrives) {
    Reply stream;
    stream.headers = {{"Content-Type", "text/event-stream"}};
    // The second event is cut in the middle of "two", to show that chunks are passed on as they
    // come and not gathered into whole events.
    stream.chunks = {{0ms, "data: one\n\n"}, {150ms, "data: tw"}, {150ms, "o\n\n"}};
    services.script("GET", "/stream", stream);

    std::vector<std::string> events;
    Request request;
    request.url = url("/stream");
    Response response = perform_streamed(
        request,
        [&](long status, const Headers& headers) {
            events.push_back("head " + std::to_string(status) + " " +
                             (headers.empty() ? "" : names_of(headers).back()));
        },
        [&](std::string_view chunk) { events.emplace_back(chunk); });

    EXPECT_EQ(response.status, 200);
    // Streamed bytes go to the callback alone and are not also collected in the response.
    EXPECT_TRUE(response.body.empty());
    // A lower bound, since the network may split or join chunks: the head and at least two pieces.
    // For the same reason the pieces are joined before they are compared.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].rfind("head 200 ", 0), 0u) << events[0];
    std::string joined;
    for (std::size_t i = 1; i < events.size(); ++i) joined += events[i];
    EXPECT_EQ(joined, "data: one\n\ndata: two\n\n");
}

TEST_F(HttpStreamed, CancelFromAnotherThreadEndsASilentStream) {
    Reply stream;
    stream.chunks = {{0ms, "first"}, {20s, "never"}};
    services.script("GET", "/silent", stream);

    CancelToken token;
    std::promise<void> first_chunk;
    // Waits for the first chunk, so the cancel falls into the 20 s pause, when no data arrives
    // that could wake the transfer.
    std::thread canceller([&, ready = first_chunk.get_future()]() mutable {
        ready.wait();
        token.cancel();
    });
    Request request;
    request.url = url("/silent");
    const auto start = std::chrono::steady_clock::now();
    bool signalled = false;
    EXPECT_THROW(perform_streamed(
                     request, [](long, const Headers&) {},
                     [&](std::string_view) {
                         // A promise can be set only once and a second set_value would throw, so
                         // later chunks must not signal again.
                         if (!std::exchange(signalled, true)) first_chunk.set_value();
                     },
                     &token),
                 HttpCancelled);
    // The thread uses the token and the promise by reference, so it has to end before they go out
    // of scope.
    canceller.join();
    // Far below the 20 s the server keeps silent.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// A callback can stop a transfer by throwing, and the caller gets that same exception, from the
// head callback as well as from the chunk callback.
TEST_F(HttpStreamed, RethrowsWhatACallbackThrows) {
    services.script("GET", "/s", Reply::text(200, "body"));
    Request request;
    request.url = url("/s");
    EXPECT_THROW(perform_streamed(
                     request, [](long, const Headers&) { throw std::logic_error("head refused"); },
                     [](std::string_view) {}),
                 std::logic_error);
    EXPECT_THROW(perform_streamed(
                     request, [](long, const Headers&) {},
                     [](std::string_view) { throw std::logic_error("chunk refused"); }),
                 std::logic_error);
}

TEST_F(HttpPerform, SendRunsOnTheBlockingPoolAndResumesWithTheResponse) {
    Runtime runtime(1, 1);
    Request request;
    request.url = url("/signin");
    std::promise<Response> done;
    // Passing the exception on to the promise makes get() below rethrow it; otherwise the test
    // would wait for a value that never comes.
    runtime.spawn(send_into(runtime, request, done), [&](std::exception_ptr e) {
        if (e) done.set_exception(e);
    });
    Response response = done.get_future().get();
    EXPECT_EQ(response.status, 200);
    EXPECT_NE(response.body.find("<html"), std::string::npos);
}

TEST_F(HttpPerform, PastTheOpenLimitARequestFailsAtOnceUntilAStalledOneEnds) {
    Reply stall;
    stall.stall = true;
    services.script("GET", "/stall", stall);
    Request stalled;
    stalled.url = url("/stall");

    // Shared by all the stalled transfers, so a single cancel ends them together.
    CancelToken token;
    std::vector<std::future<std::string>> open;
    // std::launch::async is needed: a deferred task would not start before get(), and the limit
    // would never be reached.
    for (std::size_t i = 0; i < k_max_open_transfers; ++i)
        open.push_back(std::async(std::launch::async, [&] {
            try {
                perform(stalled, &token);
            } catch (const HttpError& e) {
                return std::string(e.what());
            }
            return std::string("(answered)");
        }));
    // Until the server has seen every stalled request, a place could still be free and the
    // requests below might succeed.
    ASSERT_TRUE(services.wait_for_requests("/stall", k_max_open_transfers, 30s));

    // Past the limit: plain, streamed and through the runtime, none reaching the server.
    const std::string busy = "Too many requests are in progress; try again when one has finished.";
    Request other;
    other.url = url("/signin");
    EXPECT_EQ(error_of(other), busy);
    EXPECT_THROW(perform_streamed(other, {}, {}), TooManyTransfers);
    Runtime runtime(1, 1);
    std::promise<Response> sent;
    runtime.spawn(send_into(runtime, other, sent), [&](std::exception_ptr e) {
        if (e) sent.set_exception(e);
    });
    auto reply = sent.get_future();
    // The bounded wait turns a lost completion into a failure instead of a hang.
    ASSERT_EQ(reply.wait_for(30s), std::future_status::ready);
    EXPECT_THROW(reply.get(), TooManyTransfers);
    EXPECT_TRUE(services.requests_to("/signin").empty());

    token.cancel();
    // Waiting for every transfer to end makes sure its place is given back before the last
    // request, which was refused above, is tried again.
    for (auto& f : open) {
        ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(f.get(), "request cancelled");
    }
    EXPECT_EQ(perform(other).status, 200);
}

TEST(HttpStatusText, GivesTheStandardPhraseOrMarksTheCodeUnknown) {
    // 299 and 599 lie in valid classes but have no registered phrase, so they show that the class
    // alone does not supply one.
    const std::pair<long, const char*> cases[] = {
        {200, "200 OK"},
        {401, "401 Unauthorized"},
        {418, "418 I'm a teapot"},
        {429, "429 Too Many Requests"},
        {500, "500 Internal Server Error"},
        {511, "511 Network Authentication Required"},
        {299, "299 <unknown status code>"},
        {599, "599 <unknown status code>"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text);
}

TEST(HttpStatusLine, IsThreeDigitsAfterTheFirstBlank) {
    // A shorter number is taken as it stands, so "20" gives 20, but a fourth digit makes the
    // result 0: "2000" is not cut to 200.
    const std::pair<std::string_view, long> cases[] = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/2 429 ", 429},
        {"HTTP/1.1 100", 100},
        {"HTTP/1.1 20", 20},
        {"HTTP/1.1", 0},
        {"HTTP/1.1 OK", 0},
        {"HTTP/1.1 2000 OK", 0},
        // Once read into a number that overflowed.
        {"HTTP/0.1 000000000000000000000000000000000500000000000000000000000000000000", 0},
    };
    for (const auto& [line, code] : cases) EXPECT_EQ(parse_status_line(line), code) << line;
}

TEST(HttpReplyHead, SkipsInterimAndFollowedBlocksAndUnfoldsLines) {
    ReplyHead head;
    // Three blocks in one reply. The blank line after 100 ends an interim block, and the one after
    // 302 ends a block that is being followed, so both return false and their headers are dropped.
    // Only the blank line after the 200 block returns true. The line starting with a tab continues
    // X-Folded: "a" and "\t b " become "a b".
    const char* lines[] = {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 302 Found\r\n", "Location: /next\r\n",
                           "\r\n", "HTTP/1.1 200 OK\r\n", "Content-Type: text/plain\r\n", "X-Folded: a\r\n",
                           "\t b \r\n"};
    for (const char* line : lines) EXPECT_FALSE(head.read_line(line, true)) << line;
    EXPECT_TRUE(head.read_line("\r\n", true));
    // After the head has ended, a trailer line changes nothing: it is missing from the headers
    // compared below.
    EXPECT_FALSE(head.read_line("x-trailer: 1\r\n", true));
    EXPECT_EQ(head.status(), 200);
    EXPECT_EQ(head.headers(), (Headers{{"content-type", "text/plain"}, {"x-folded", "a b"}}));

    // With false as second argument the 302 is final, so its blank line ends the head. These lines
    // also lack the CRLF, which is not required.
    ReplyHead not_followed;
    EXPECT_FALSE(not_followed.read_line("HTTP/1.1 302 Found", false));
    EXPECT_FALSE(not_followed.read_line("Location: /next", false));
    EXPECT_TRUE(not_followed.read_line("", false));
    EXPECT_EQ(not_followed.status(), 302);
}

}  // namespace
}  // namespace vorn::support::http
