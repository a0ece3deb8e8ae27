#pragma once

#include "chat/chat_message.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn {
class App;
}

namespace vorn::chat {

inline constexpr const char* k_vision_chat_path = "/api/ai/openai/vision";
inline constexpr const char* k_vision_headers_timed_out = "Vision request timed out: no response from the server";

struct VisionChatRequest {
    std::string prompt;
    std::string image_data;
    std::string token;
    std::optional<std::uint32_t> max_tokens;
    std::optional<std::vector<ChatMessage>> messages;
    std::optional<std::uint64_t> captured_at;
};

// Every wait of one vision request is bounded. Tests shorten them.
struct VisionLimits {
    std::chrono::milliseconds connect{15'000};      // the HTTP client's connect limit
    std::chrono::milliseconds total{120'000};       // the HTTP client's limit, body included
    std::chrono::milliseconds headers{45'000};      // from sending to the reply's head
    std::chrono::milliseconds first_chunk{45'000};  // the first block of the body
    std::chrono::milliseconds idle{30'000};         // each later block
};

// Posts the prompt and the image to the vision endpoint (no usage-feature
// header) and streams the answer to `window` as the chat events, with no
// model in the end event. Returns once the end event is sent; throws
// CommandError with the Part's texts otherwise. A reply head that is later
// than its limit stops the transfer, so nothing reaches the window after the
// command failed.
boost::asio::awaitable<void> stream_vision_chat(App& app, std::string window, const VisionChatRequest& request,
                                                VisionLimits limits = {});

// The image data described without showing it, for the log: "not a data
// URL, len=N", "header=H invalid base64, len=N", "header=H bytes=N
// unreadable image" or "header=H bytes=N size=WxH".
std::string describe_image_data(const std::string& image_data);

}  // namespace vorn::chat
