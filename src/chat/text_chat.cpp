/*
 * Sends a text conversation to the backend and passes the reply on to the chat stream reader that
 * vision chat uses too.
 */
#include "chat/text_chat.hpp"

#include "core/app.hpp"
#include "chat/chat_request.hpp"
#include "chat/chat_stream.hpp"
#include "chat/streamed_reply.hpp"

namespace vorn::chat {

std::string build_text_chat_body(const std::vector<ChatMessage>& messages, const std::string& model) {
    const nlohmann::json body{{"messages", chat_messages_json(messages)},
                              {"model", model},
                              {"stream", true},
                              {"stream_options", {{"include_usage", true}}}};
    return compact_json(body);
}

boost::asio::awaitable<void> stream_chat(App& app, std::string window, const TextChatRequest& request) {
    // Filled in every case; it is an optional because read_chat_stream also accepts none.
    const std::optional<std::string> model = request.model.value_or(k_default_chat_model);
    auto http_request = chat_request(k_text_chat_path, request.token, usage_feature(request.feature),
                                     build_text_chat_body(request.messages, *model));
    auto reply = co_await StreamedReply::open(app.runtime(), std::move(http_request));
    // With both limits empty, next_wait sets no deadline. If this throws, destroying `reply` stops
    // the transfer.
    co_await read_chat_stream(app, *reply, model, window, StreamTimeout{});
}

}  // namespace vorn::chat
