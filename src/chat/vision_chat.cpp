/*
 * Runs one vision request from body to last event, under a separate limit for each phase. The body
 * is built first, so a refused conversation costs no traffic; then opening the reply races a
 * timer, and the winner decides between a CommandError and reading the stream. The decoding
 * helpers above the request code serve only the log line, which gives an image's size and never
 * its data.
 */
#include "chat/vision_chat.hpp"

#include "account/backend.hpp"
#include "core/app.hpp"
#include "chat/chat_request.hpp"
#include "chat/chat_stream.hpp"
#include "chat/streamed_reply.hpp"
#include "chat/vision_request.hpp"
#include "core/command_error.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <variant>

namespace vorn::chat {
namespace {

namespace asio = boost::asio;
namespace http = support::http;

auto log() { return support::logger("vorn::chat"); }

// ---- the image description of the log line ----

std::optional<std::string> decode_base64(std::string_view text) {
    // Maps each byte value to its 6 bits, or -1 outside the alphabet; '=' is -1 too, so padding
    // has to be recognised before the lookup.
    static const std::array<int, 256> k_values = [] {
        std::array<int, 256> v{};
        v.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(alphabet[i])] = i;
        return v;
    }();
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        std::uint32_t quad = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only in the last group, as its fourth character or as both the third
            // and fourth. Elsewhere '=' falls through to the lookup and makes the whole text
            // invalid, as in "AB=C".
            if (c == '=' && last && k >= 2 && (k == 3 || text[i + 3] == '=')) {
                ++pad;
                quad <<= 6;
                continue;
            }
            const int v = k_values[static_cast<unsigned char>(c)];
            if (v < 0 || pad > 0) return std::nullopt;
            quad = (quad << 6) | static_cast<std::uint32_t>(v);
        }
        // Four characters give 24 bits, and each '=' drops one byte. "TWE=" has the values 19, 22,
        // 4 and one pad, which gives 0x4D 0x61, or "Ma".
        out += static_cast<char>((quad >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((quad >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(quad & 0xFF);
    }
    return out;
}

// The casts to unsigned char keep bytes from 0x80 up from being sign-extended. Bytes 01 2C read
// 300 here, and le16 reads 300 from 2C 01. None of these readers checks the length; their callers
// do that first.
std::uint32_t be16(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8 | static_cast<unsigned char>(b[at + 1]);
}
std::uint32_t be32(const std::string& b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
std::uint32_t le16(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 | static_cast<unsigned char>(b[at]);
}
std::uint32_t le32(const std::string& b, std::size_t at) { return le16(b, at + 2) << 16 | le16(b, at); }

struct Dimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// JPEG: the first start-of-frame segment's size.
std::optional<Dimensions> jpeg_size(const std::string& b) {
    // Skips the two-byte start-of-image marker that image_size has already matched.
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
        const auto marker = static_cast<unsigned char>(b[at + 1]);
        // A marker may be preceded by extra 0xFF fill bytes, so move one byte on and look again.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // These markers stand alone; reading a length after them would take the next marker's
        // bytes for it.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const std::uint32_t length = be16(b, at + 2);
        // C4, C8 and CC lie inside the range but do not start a frame.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // After the marker come the length (2 bytes), the precision (1), the height (2) and
            // the width (2). So the fields end at `at + 9`, the length is at least 7, and the
            // height is read before the width.
            if (at + 9 > b.size() || length < 7) return std::nullopt;
            return Dimensions{be16(b, at + 7), be16(b, at + 5)};
        }
        // At the end of the image or the start of scan data no frame header has been seen, so the
        // search stops. A length below 2 could not even cover its own field.
        if (marker == 0xD9 || marker == 0xDA || length < 2) return std::nullopt;
        // The length counts itself but not the marker: an APP0 segment at 2 with length 16 puts
        // the next marker at 20.
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<Dimensions> image_size(const std::string& b) {
    // The IHDR chunk comes first in a PNG, so its big-endian width and height sit at fixed offsets
    // and end at byte 24.
    if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0)
        return Dimensions{be32(b, 16), be32(b, 20)};
    if (b.size() >= 10 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0))
        return Dimensions{le16(b, 6), le16(b, 8)};
    if (b.size() >= 26 && b.compare(0, 2, "BM") == 0) {
        // A negative height marks rows stored top to bottom, so -480 is reported as 480. Negating
        // in 64 bits keeps the smallest 32-bit value from overflowing.
        const auto height = static_cast<std::int32_t>(le32(b, 22));
        return Dimensions{le32(b, 18), static_cast<std::uint32_t>(height < 0 ? -static_cast<std::int64_t>(height) : height)};
    }
    if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8)
        return jpeg_size(b);
    return std::nullopt;
}

// ---- the request ----

// What the head's wait ends with. A failed open is kept as a value, so that
// it ends the race at once instead of waiting for the timer; the result goes
// to the caller's slot, since g++ 12 destroys an owning co_await result twice.
struct Opened {
    std::unique_ptr<StreamedReply> reply;
    std::optional<std::string> error;
};

// `into` is a reference, so the caller's Opened must outlive this coroutine. A normal return
// leaves exactly one of its members set.
asio::awaitable<void> open_reply(support::Runtime& runtime, http::Request request, Opened& into) {
    try {
        into.reply = co_await StreamedReply::open(runtime, std::move(request));
    } catch (const http::HttpError& e) {
        into.error = e.what();
    }
}

bool is_client_timeout(std::string_view text) { return text.ends_with("operation timed out"); }

// libcurl's texts for a connection that was never made.
bool is_connect_failure(std::string_view text) {
    for (std::string_view sign : {"Couldn't connect", "Could not resolve", "Couldn't resolve", "Connection refused"})
        if (text.find(sign) != std::string_view::npos) return true;
    return false;
}

}  // namespace

std::string describe_image_data(const std::string& image_data) {
    const auto comma = image_data.find(',');
    // Only the length is given, so the text itself stays out of the log.
    if (comma == std::string::npos) return "not a data URL, len=" + std::to_string(image_data.size());
    const std::string header = image_data.substr(0, comma);
    const auto bytes = decode_base64(std::string_view(image_data).substr(comma + 1));
    if (!bytes) return "header=" + header + " invalid base64, len=" + std::to_string(image_data.size());
    const auto size = image_size(*bytes);
    // A zero side counts as unreadable. For example "data:image/png;base64,AAAA" decodes to three
    // bytes of no known format and gives "header=data:image/png;base64 bytes=3 unreadable image".
    if (!size || size->width == 0 || size->height == 0)
        return "header=" + header + " bytes=" + std::to_string(bytes->size()) + " unreadable image";
    return "header=" + header + " bytes=" + std::to_string(bytes->size()) + " size=" + std::to_string(size->width) +
           "x" + std::to_string(size->height);
}

asio::awaitable<void> stream_vision_chat(App& app, std::string window, const VisionChatRequest& request,
                                         VisionLimits limits) {
    using namespace asio::experimental::awaitable_operators;
    // 3. The body, before anything is sent.
    const nlohmann::json body = build_vision_request_body(request.prompt, request.image_data, request.max_tokens,
                                                          request.messages, request.captured_at);
    // 4. The image is decoded for the log only when the line is written.
    if (log()->should_log(spdlog::level::info))
        log()->info("[vision] request started structured={} image: {}", request.messages.has_value(),
                    describe_image_data(request.image_data));

    // 2, 5. Bounded connect and exchange; the common headers, no usage feature.
    http::Request post;
    post.method = "POST";
    post.url = account::resolve_api_base_url() + k_vision_chat_path;
    post.headers = account::backend_headers(&request.token);
    post.body = compact_json(body);
    post.connect_timeout = limits.connect;
    post.timeout = limits.total;

    // 6. The head races its own limit; the loser is cancelled, and a reply
    // that lost stops its transfer as it goes.
    asio::steady_timer head_limit(co_await asio::this_coro::executor, limits.headers);
    // Declared before the race and kept in this frame, since open_reply writes through a reference
    // to it.
    Opened opened;
    auto opening = open_reply(app.runtime(), std::move(post), opened);
    auto waiting = head_limit.async_wait(asio::use_awaitable);
    // Neither awaitable runs before this point, though the timer's expiry was fixed when it was
    // constructed. The operator finishes with the first side to succeed: index 0 for the opening,
    // 1 for the timer.
    const auto outcome = co_await (std::move(opening) || std::move(waiting));
    if (outcome.index() == 1) {
        log()->warn("[vision] no response headers within the first-chunk limit");
        throw CommandError(k_vision_headers_timed_out);
    }
    // No reply here means open_reply caught an HttpError, so `error` holds its text.
    if (!opened.reply) {
        log()->warn("[vision] request failed timeout={} connect={}", is_client_timeout(*opened.error),
                    is_connect_failure(*opened.error));
        throw CommandError(*opened.error);
    }

    // 7-10.
    log()->info("[vision] response status={}", opened.reply->status());
    bool success = false;
    try {
        // The first block gets a fresh limit: with the defaults it may come up to 45 s after the
        // head, itself up to 45 s after sending. The client's 120 s total still caps the whole
        // exchange.
        co_await read_chat_stream(app, *opened.reply, std::nullopt, window, StreamTimeout{limits.first_chunk, limits.idle});
        success = true;
    } catch (const std::exception&) {
        log()->info("[vision] stream finished success=false");
        // Rethrows the same exception, so the command fails with the reader's own error.
        throw;
    }
    log()->info("[vision] stream finished success={}", success);
}

}  // namespace vorn::chat
