/*
 * Runs blocking HTTP exchanges over libcurl and turns each outcome into a Response or an
 * exception. Calls to perform, perform_streamed and send end up in run(), which validates the
 * request, takes a transfer slot, sets the options, then drives and polls a multi handle until the
 * transfer ends or is stopped. While driven, libcurl calls back with header lines, body bytes and
 * progress; those callbacks share one Transfer on run()'s stack, which feeds the head parser,
 * passes the body on and keeps what a callback threw. A CancelToken acts from another thread
 * through its flag and its list of handles to wake.
 */
#include "support/http.hpp"

#include "support/log.hpp"
#include "support/runtime.hpp"
#include "support/strict_json.hpp"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <memory>

namespace vorn::support::http {

// Keeps a transfer's multi handle where CancelToken::cancel can wake its poll.
// Unregistering happens before the handle is destroyed, under the same lock
// that cancel() holds while it wakes, so a wake never reaches a freed handle.
struct CancelRegistration {
    const CancelToken* token;
    void* multi;

    // A null token means a transfer nobody can cancel, so both ends do nothing. Registering after
    // cancel() has run loses nothing: the flag is already set, and run() reads it before its first
    // poll.
    CancelRegistration(const CancelToken* t, void* m) : token(t), multi(m) {
        if (token == nullptr) return;
        std::lock_guard lock(token->m_mutex);
        token->m_waiting.push_back(multi);
    }
    ~CancelRegistration() {
        if (token == nullptr) return;
        std::lock_guard lock(token->m_mutex);
        // Erases by value: each run() has a multi handle of its own, so other transfers waiting on
        // the same token stay listed.
        std::erase(token->m_waiting, multi);
    }
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;
};

void CancelToken::cancel() {
    // The flag is set before the wake-ups: a woken transfer must find it set, and one that
    // registers too late to be woken sees it before polling. A wake that lands between two polls
    // makes the next poll return at once.
    m_cancelled.store(true);
    std::lock_guard lock(m_mutex);
    for (void* multi : m_waiting) curl_multi_wakeup(static_cast<CURLM*>(multi));
}

namespace {

// Folds A to Z only, whatever the locale; bytes above 0x7F come back unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has,
    // and would run past the end of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// RFC 9110 token characters: what a header name or a method may hold.
bool is_token(std::string_view s) {
    // all_of answers true for an empty range, so an empty name or method has to be refused here.
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) {
        if (c >= '0' && c <= '9') return true;
        // Setting bit 0x20 maps upper case onto lower case: 'A' (0x41) becomes 0x61. The
        // neighbours stay outside the range: '@' becomes 0x60 and '[' becomes 0x7B.
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
        return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

// Accepts tabs and printable ASCII. CR and LF are refused, since either could end the line and
// start another header. An empty value passes; build_header_list gives it its own form.
bool is_header_value(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// Returns a view into the same characters, so it lives no longer than they do; a string of blanks
// alone gives an empty view.
std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool has_header(const Headers& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

// The query may carry things a log should not keep.
std::string_view without_query(std::string_view url) { return url.substr(0, url.find('?')); }

void ensure_global_init() {
    // The first callers may arrive on several threads at once; call_once runs the initialisation
    // once and makes the others wait for it, so no handle is made before it has ended.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
// Frees the whole chain from its first node, which is why the owner must hold the head of the
// list.
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Places now taken, across all threads; changed only by TransferSlot.
std::atomic<std::size_t> g_open_transfers{0};

// Holds one of the k_max_open_transfers places for as long as a transfer runs;
// none free throws TooManyTransfers. Nothing waits for a place: a waiting
// transfer would hold its thread all the same.
class TransferSlot {
public:
    TransferSlot() {
        // A failed exchange reloads `open`, so the limit is tested again on the new count. With 63
        // open and two threads racing, one makes it 64; the other reads 64 and throws. Adding
        // first and checking later would let the count pass the limit.
        std::size_t open = g_open_transfers.load();
        do {
            // Throwing inside the constructor means the destructor never runs, so a place that was
            // not taken is not given back.
            if (open >= k_max_open_transfers) throw TooManyTransfers();
        } while (!g_open_transfers.compare_exchange_weak(open, open + 1));
    }
    ~TransferSlot() { g_open_transfers.fetch_sub(1); }
    TransferSlot(const TransferSlot&) = delete;
    TransferSlot& operator=(const TransferSlot&) = delete;
};

// Detaches the easy handle before either handle is cleaned up, as libcurl requires.
struct Attached {
    CURLM* multi;
    CURL* easy;
    ~Attached() { curl_multi_remove_handle(multi, easy); }
};

// What run() and its libcurl callbacks share for one transfer. The pointers are borrowed from
// run()'s arguments and outlive it. The callbacks run on the thread that drives the handle, so
// apart from the token nothing here needs a lock.
struct Transfer {
    const Request* request = nullptr;
    const HeadCallback* on_head = nullptr;
    const ChunkCallback* on_chunk = nullptr;
    const CancelToken* cancel = nullptr;

    ReplyHead head;
    bool head_done = false;
    bool cancelled = false;
    std::exception_ptr failure;  // thrown by a caller's callback, rethrown after libcurl returns

    // Latches the token's state in `cancelled`, so that run() can later tell a cancel from a
    // network error. A stored callback exception stops the transfer too.
    bool should_stop() {
        if (cancel != nullptr && cancel->cancelled()) cancelled = true;
        return cancelled || failure;
    }

    void finish_head() {
        // Set before the callback runs, so a callback that throws is not called a second time for
        // the same reply.
        head_done = true;
        if (on_head != nullptr && *on_head) (*on_head)(head.status(), head.headers());
    }
};

// Any return value other than the full byte count makes libcurl end the transfer; 0 is used here
// to stop it.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t total = size * count;
    if (t.should_stop()) return 0;
    // Trailers of a chunked body come through here too; they are not headers of the reply.
    if (t.head_done) return total;

    try {
        if (t.head.read_line(std::string_view(data, total), t.request->follow_redirects)) t.finish_head();
    } catch (...) {
        // An exception must not unwind through libcurl's C frames, so it is parked here and run()
        // rethrows it.
        t.failure = std::current_exception();
        return 0;
    }
    return total;
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t total = size * count;
    if (t.should_stop()) return 0;
    try {
        // Body bytes can arrive when no block counted as final, for instance after a status that
        // did not parse. The head callback still runs before the first chunk.
        if (!t.head_done) t.finish_head();
        // The function is never empty: perform passes its collector, and perform_streamed puts a
        // no-op in place of an empty one.
        if (total > 0) (*t.on_chunk)(std::string_view(data, total));
    } catch (...) {
        t.failure = std::current_exception();
        return 0;
    }
    return total;
}

// A nonzero answer aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->should_stop() ? 1 : 0;
}

// Header lines as libcurl takes them. "Name;" is libcurl's way of sending an
// empty value, and "Name:" removes a header libcurl would add by itself.
Slist build_header_list(const Request& request) {
    // A raw pointer until the end: a failed append returns null and leaves the old list alive, so
    // the lambda frees it before throwing. libcurl copies each line, so temporaries may be passed.
    curl_slist* list = nullptr;
    auto append = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) {
            curl_slist_free_all(list);
            throw HttpError("error building request: out of memory");
        }
        list = next;
    };
    for (const auto& [name, value] : request.headers)
        append(value.empty() ? name + ";" : name + ": " + value);
    // Without this, libcurl may add "Expect: 100-continue" to a larger body and hold it back while
    // it waits for an interim reply.
    if (!has_header(request.headers, "expect")) append("Expect:");
    // A body goes out as given: no form content type unless the caller names one.
    if (!has_header(request.headers, "content-type")) append("Content-Type:");
    return Slist(list);
}

// libcurl builds a request's head in a buffer of at most 1 MiB and answers a
// longer one with "Out of memory"; a head that cannot fit is refused here,
// in words that say what is wrong.
constexpr std::size_t k_max_request_head = 1024 * 1024 - 16 * 1024;

// Runs before a slot or handle is taken, so a refused request costs neither. The method and names
// must be tokens, which keeps blanks and line breaks out of them.
void validate(const Request& request) {
    if (!is_token(request.method)) throw HttpError("invalid HTTP method");
    std::size_t head = request.method.size() + request.url.size();
    for (const auto& [name, value] : request.headers) {
        if (!is_token(name)) throw HttpError("invalid header name");
        // The value may be a secret: it goes into no text.
        if (!is_header_value(value)) throw HttpError("invalid header value for " + name);
        head += name.size() + value.size() + 4;
    }
    // The limit is 1048576 - 16384 = 1032192 bytes, itself still accepted. The gap leaves room for
    // what is not counted, such as the Host line libcurl adds.
    if (head > k_max_request_head)
        throw HttpError("error building request: the request header is too long (" + std::to_string(head) +
                        " bytes, at most " + std::to_string(k_max_request_head) + ")");
}

void set_method_and_body(CURL* easy, const Request& request) {
    const std::string& method = request.method;
    if (request.body) {
        // The explicit size lets a body hold zero bytes. libcurl keeps the pointer set next
        // without copying, so the request must stay alive and unchanged until the transfer ends.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
        // Setting post fields makes the request a POST; for a PUT with a body, only the method
        // word is replaced.
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        // Naming HEAD as a custom method would leave libcurl waiting for a body that a HEAD reply
        // never carries.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        // An empty body of known length 0; libcurl would otherwise ask its read callback for data.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

// libcurl takes 0 as "no limit", or as its own default for connecting, so zero and negative times
// become 1 ms.
long as_curl_ms(std::chrono::milliseconds d) { return std::max<long>(1, static_cast<long>(d.count())); }

// Builds the caller's text from libcurl's code and the detail it left in the error buffer, which
// is empty when it had none to add.
HttpError transport_error(const Request& request, CURLcode code, const char* detail) {
    const std::string prefix = "error sending request for url (" + request.url + "): ";
    // The total, connect and stall limits all end in this code.
    if (code == CURLE_OPERATION_TIMEDOUT) return HttpError(prefix + "operation timed out");
    std::string_view extra = detail;
    // libcurl reports a reply header over its limit as running out of memory.
    if (code == CURLE_OUT_OF_MEMORY && extra.find("header") != std::string_view::npos)
        return HttpError(prefix + "network error: a response header is too long");
    std::string text = curl_easy_strerror(code);
    while (!extra.empty() && (extra.back() == '\n' || extra.back() == '\r')) extra.remove_suffix(1);
    // The detail is often the generic text itself; it is added only when it says something else.
    if (!extra.empty() && extra != text) {
        text += ": ";
        text += extra;
    }
    // These codes mean an address that does not parse or a scheme that is not allowed, such as
    // plain http under https_only.
    if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL)
        return HttpError("error building request for url (" + request.url + "): " + text);
    return HttpError(prefix + "network error: " + text);
}

// The order of the locals matters, because they are destroyed in reverse: the cancel registration
// goes first, then the attachment, then the header list and the handles, and the slot last.
Response run(const Request& request, const HeadCallback* on_head, const ChunkCallback& on_chunk,
             const CancelToken* cancel) {
    validate(request);
    const TransferSlot slot;
    ensure_global_init();

    Easy easy(curl_easy_init());
    Multi multi(curl_multi_init());
    if (!easy || !multi) throw HttpError("error building request: libcurl could not make a handle");
    Slist header_list = build_header_list(request);
    Transfer transfer;
    transfer.request = &request;
    transfer.on_head = on_head;
    transfer.on_chunk = &on_chunk;
    transfer.cancel = cancel;
    // Zeroed so that it reads as an empty string if libcurl writes nothing. It must outlive the
    // transfer.
    char error_detail[CURL_ERROR_SIZE] = {};

    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    const char* protocols = request.https_only ? "https" : "http,https";
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    // Keeps libcurl from using signals for its time-outs, which would affect the whole process
    // when transfers run on several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host asked for.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without this, a proxy's "200" to CONNECT would reach on_header_line and be taken for the
    // final reply's head.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_detail);
    // libcurl keeps this pointer rather than a copy; header_list owns the lines until the transfer
    // is over.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    if (request.follow_redirects) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    }
    if (request.http1_only) curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (request.timeout) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, as_curl_ms(*request.timeout));
    if (request.stall_timeout) {
        // Cut to whole seconds, at least 1, because 0 would turn the check off: 2500 ms becomes 2
        // s and 400 ms becomes 1 s.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*request.stall_timeout).count();
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(seconds < 1 ? 1 : seconds));
    }
    if (request.connect_timeout)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, as_curl_ms(*request.connect_timeout));
    set_method_and_body(h, request);

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header_line);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body_bytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // libcurl calls the progress function only when this is switched off.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) throw HttpError("error building request: libcurl refused the handle");
    // Made only after the handle was added, and followed by the registration, so no wake can reach
    // a multi handle that is being taken apart.
    Attached attached{multi.get(), h};
    CancelRegistration registration(cancel, multi.get());

    // The multi interface instead of curl_easy_perform: a cancel wakes the poll
    // at once, where the progress callback alone may wait a second on a silent stream.
    std::optional<CURLcode> result;
    // Each round does what work is ready without blocking, looks for a result, then sleeps up to a
    // second or until a socket stirs or cancel() wakes it.
    while (!result) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi.get(), &running);
        if (mc != CURLM_OK)
            throw HttpError("error sending request for url (" + request.url + "): network error: " +
                            curl_multi_strerror(mc));
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) result = msg->data.result;
        // A finished transfer is taken before the stop check, so a cancel that comes too late does
        // not discard its result.
        if (result) break;
        // Checked on both sides of the poll: before it, for a cancel that came ahead of the
        // registration; after it, for the cancel that woke it.
        if (transfer.should_stop()) break;
        curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        if (transfer.should_stop()) break;
    }

    auto log = logger("vorn::http");
    // Comes first because libcurl reports a stopped callback as an error of its own, which would
    // hide what the callback threw.
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    // Leaving the loop without a result counts as aborted. A cancelled transfer that still ended
    // in CURLE_OK keeps its reply.
    if (transfer.cancelled && result.value_or(CURLE_ABORTED_BY_CALLBACK) != CURLE_OK) {
        log->debug("[http] {} {} cancelled", request.method, without_query(request.url));
        throw HttpCancelled();
    }
    // The result is set by now: the loop ends without one only after a failure or a cancel, and
    // both have thrown above.
    if (*result != CURLE_OK) {
        log->debug("[http] {} {} failed: {}", request.method, without_query(request.url), curl_easy_strerror(*result));
        throw transport_error(request, *result, error_detail);
    }
    // A reply without a body never reaches the write callback.
    if (!transfer.head_done) transfer.finish_head();

    Response response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    // Moves the headers out, so it has to follow finish_head, which passes them to the caller's
    // callback. The body stays empty here; perform fills it in.
    response.headers = transfer.head.take_headers();
    log->debug("[http] {} {} -> {}", request.method, without_query(request.url), response.status);
    return response;
}

}  // namespace

long parse_status_line(std::string_view line) {
    auto space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    // A status code is three digits; a longer run is no status (and would
    // overflow the number it is read into).
    auto is_digit = [&](std::size_t i) { return i < line.size() && line[i] >= '0' && line[i] <= '9'; };
    long code = 0;
    std::size_t i = space + 1;
    for (; is_digit(i); ++i) {
        // In "HTTP/1.1 200 OK" the blank is at 8 and the digits at 9 to 11, so the distance
        // reaches 3 and the result is 200. In "HTTP/1.1 2000" the fourth digit is at distance 4
        // and gives 0.
        if (i - space > 3) return 0;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

bool ReplyHead::read_line(std::string_view line, bool follow_redirects) {
    // Keeps a chunked body's trailers from changing the status or headers already reported.
    if (m_complete) return false;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        m_status = parse_status_line(line);
        // Each status line starts a new block, so headers of a 103 or a followed redirect do not
        // leak into the final reply.
        m_headers.clear();
    } else if (line.empty()) {
        // 1xx blocks (100, 103) are followed by the real one. With redirects
        // followed, a 3xx that names a Location is not the answer either:
        // libcurl goes on to the next address and that one's block follows.
        const bool followed = follow_redirects && m_status >= 300 && m_status < 400 && m_status != 304 &&
                              has_header(m_headers, "location");
        // With redirects followed, a 302 with a Location stays open, while a 302 without one, or a
        // 304, completes. A status of 0 stays open as well; the body callback or run() then closes
        // the head.
        if (m_status >= 200 && !followed) m_complete = true;
        return m_complete;
    } else if ((line.front() == ' ' || line.front() == '\t') && !m_headers.empty()) {
        // A folded line joins the previous value with one blank: "X-A: one" followed by "  two"
        // gives "one two".
        m_headers.back().second += ' ';
        m_headers.back().second += trim_ows(line);
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        // Splits at the first colon, so a value may hold more of them. A line with no colon is
        // dropped.
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(), ascii_lower);
        m_headers.emplace_back(std::move(name), std::string(trim_ows(line.substr(colon + 1))));
    }
    return false;
}

// Returns a copy of the first match; repeated headers such as Set-Cookie have to be read from
// `headers`.
std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

Response perform(const Request& request, const CancelToken* cancel) {
    std::string body;
    // Captures the local body by reference, which holds because run() returns only after the last
    // callback. If run() throws, the partial body is dropped.
    ChunkCallback collect = [&body](std::string_view chunk) { body.append(chunk); };
    Response response = run(request, nullptr, collect, cancel);
    response.body = std::move(body);
    return response;
}

Response perform_streamed(const Request& request, const HeadCallback& on_head, const ChunkCallback& on_chunk,
                          const CancelToken* cancel) {
    // Static because Transfer keeps a pointer to the callback rather than a copy.
    static const ChunkCallback ignore = [](std::string_view) {};
    return run(request, &on_head, on_chunk ? on_chunk : ignore, cancel);
}

// The request and token are taken by value: the coroutine may suspend, and references to the
// caller's temporaries could dangle by then.
boost::asio::awaitable<Response> send(Runtime& runtime, Request request, std::shared_ptr<CancelToken> cancel) {
    // Shutdown needs a token to cancel even when the caller gave none.
    if (!cancel) cancel = std::make_shared<CancelToken>();
    const Runtime::ShutdownStop stop = runtime.on_shutdown([cancel] { cancel->cancel(); });
    // The job owns the request and a share of the token, so the raw pointer handed to perform
    // stays valid on the other thread.
    auto work = [request = std::move(request), cancel] { return perform(request, cancel.get()); };
    co_return co_await runtime.run_dedicated(std::move(work));
}

// Turns the reader's own error into HttpError, so callers handle a bad body like any other failed
// exchange.
nlohmann::json parse_json_body(const Response& response) {
    try {
        return parse_json(response.body);
    } catch (const JsonReadError& e) {
        throw HttpError(std::string("error decoding response body: ") + e.what());
    }
}

std::string status_text(long code) {
    // Stays null for a code without a phrase: 404 gives "404 Not Found", 306 gives "306 <unknown
    // status code>".
    const char* phrase = nullptr;
    switch (code) {
        case 100: phrase = "Continue"; break;
        case 101: phrase = "Switching Protocols"; break;
        case 102: phrase = "Processing"; break;
        case 103: phrase = "Early Hints"; break;
        case 200: phrase = "OK"; break;
        case 201: phrase = "Created"; break;
        case 202: phrase = "Accepted"; break;
        case 203: phrase = "Non-Authoritative Information"; break;
        case 204: phrase = "No Content"; break;
        case 205: phrase = "Reset Content"; break;
        case 206: phrase = "Partial Content"; break;
        case 207: phrase = "Multi-Status"; break;
        case 208: phrase = "Already Reported"; break;
        case 226: phrase = "IM Used"; break;
        case 300: phrase = "Multiple Choices"; break;
        case 301: phrase = "Moved Permanently"; break;
        case 302: phrase = "Found"; break;
        case 303: phrase = "See Other"; break;
        case 304: phrase = "Not Modified"; break;
        case 305: phrase = "Use Proxy"; break;
        // 306 is registered as unused: it has no phrase.
        case 307: phrase = "Temporary Redirect"; break;
        case 308: phrase = "Permanent Redirect"; break;
        case 400: phrase = "Bad Request"; break;
        case 401: phrase = "Unauthorized"; break;
        case 402: phrase = "Payment Required"; break;
        case 403: phrase = "Forbidden"; break;
        case 404: phrase = "Not Found"; break;
        case 405: phrase = "Method Not Allowed"; break;
        case 406: phrase = "Not Acceptable"; break;
        case 407: phrase = "Proxy Authentication Required"; break;
        case 408: phrase = "Request Timeout"; break;
        case 409: phrase = "Conflict"; break;
        case 410: phrase = "Gone"; break;
        case 411: phrase = "Length Required"; break;
        case 412: phrase = "Precondition Failed"; break;
        case 413: phrase = "Payload Too Large"; break;
        case 414: phrase = "URI Too Long"; break;
        case 415: phrase = "Unsupported Media Type"; break;
        case 416: phrase = "Range Not Satisfiable"; break;
        case 417: phrase = "Expectation Failed"; break;
        case 418: phrase = "I'm a teapot"; break;
        case 421: phrase = "Misdirected Request"; break;
        case 422: phrase = "Unprocessable Entity"; break;
        case 423: phrase = "Locked"; break;
        case 424: phrase = "Failed Dependency"; break;
        case 425: phrase = "Too Early"; break;
        case 426: phrase = "Upgrade Required"; break;
        case 428: phrase = "Precondition Required"; break;
        case 429: phrase = "Too Many Requests"; break;
        case 431: phrase = "Request Header Fields Too Large"; break;
        case 451: phrase = "Unavailable For Legal Reasons"; break;
        case 500: phrase = "Internal Server Error"; break;
        case 501: phrase = "Not Implemented"; break;
        case 502: phrase = "Bad Gateway"; break;
        case 503: phrase = "Service Unavailable"; break;
        case 504: phrase = "Gateway Timeout"; break;
        case 505: phrase = "HTTP Version Not Supported"; break;
        case 506: phrase = "Variant Also Negotiates"; break;
        case 507: phrase = "Insufficient Storage"; break;
        case 508: phrase = "Loop Detected"; break;
        case 510: phrase = "Not Extended"; break;
        case 511: phrase = "Network Authentication Required"; break;
        default: break;
    }
    return std::to_string(code) + " " + (phrase != nullptr ? phrase : "<unknown status code>");
}

}  // namespace vorn::support::http
