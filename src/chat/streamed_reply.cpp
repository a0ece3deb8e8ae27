#include "chat/streamed_reply.hpp"

#include "support/runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>

#include <future>

namespace vorn::chat {
namespace {

namespace asio = boost::asio;
namespace http = support::http;
using error_code = boost::system::error_code;

// Enough to keep a fast stream flowing; each block is at most libcurl's 16 KiB.
constexpr std::size_t k_queued_items = 32;

// What the transfer hands the reader. A tick is a wait's deadline; it carries
// the number of the wait, so a late one from an earlier wait is told apart.
struct Item {
    enum class Kind { head, block, end, failure, tick };
    Kind kind = Kind::end;
    long status = 0;
    http::Headers headers{};
    std::string bytes{};
    std::string error{};
    bool timed_out = false;
    std::uint64_t wait = 0;
};

using Channel = asio::experimental::concurrent_channel<void(error_code, Item)>;

// libcurl's time-out, as the client words it.
bool is_client_timeout(const http::HttpError& e) {
    return std::string_view(e.what()).ends_with("operation timed out");
}

}  // namespace

struct StreamedReply::Shared {
    explicit Shared(asio::any_io_executor executor) : executor(executor), channel(executor, k_queued_items) {}

    asio::any_io_executor executor;
    Channel channel;
    http::CancelToken cancel;
};

namespace {

// Runs on a thread of its own for the whole transfer. A send waits while the
// queue is full and throws once the reader has gone; either way the transfer
// ends there.
void transfer(const std::shared_ptr<StreamedReply::Shared>& shared, const http::Request& request) {
    // Waits for the send with a plain promise: asio::use_future would complete
    // on the system executor, whose pool of threads (two per core) starts on
    // first use and then wakes for every block of every answer.
    auto push = [&](Item item) {
        std::promise<void> sent;
        auto done = sent.get_future();
        shared->channel.async_send(error_code{}, std::move(item), [&sent](error_code e) {
            if (e) {
                sent.set_exception(std::make_exception_ptr(boost::system::system_error(e)));
            } else {
                sent.set_value();
            }
        });
        done.get();
    };
    try {
        http::perform_streamed(
            request,
            [&](long status, const http::Headers& headers) {
                push(Item{.kind = Item::Kind::head, .status = status, .headers = headers});
            },
            [&](std::string_view chunk) { push(Item{.kind = Item::Kind::block, .bytes = std::string(chunk)}); },
            &shared->cancel);
        push(Item{.kind = Item::Kind::end});
    } catch (const http::HttpCancelled&) {
        // The reader stopped the transfer.
    } catch (const boost::system::system_error&) {
        // The reader closed the queue.
    } catch (const http::HttpError& e) {
        try {
            push(Item{.kind = Item::Kind::failure, .error = e.what(), .timed_out = is_client_timeout(e)});
        } catch (const boost::system::system_error&) {
        }
    } catch (const std::exception& e) {
        try {
            push(Item{.kind = Item::Kind::failure, .error = e.what()});
        } catch (const boost::system::system_error&) {
        }
    }
}

}  // namespace

asio::awaitable<std::unique_ptr<StreamedReply>> StreamedReply::open(support::Runtime& runtime, http::Request request) {
    auto shared = std::make_shared<Shared>(runtime.executor());
    // A thread of its own for the whole transfer: a stream may stay silent as
    // long as the server likes, and the blocking pool serves every command.
    runtime.post_dedicated([shared, request = std::move(request), &runtime] {
        // Quitting ends the transfer at once, and a send waiting on a full queue too.
        const auto stop = runtime.on_shutdown([shared] {
            shared->cancel.cancel();
            shared->channel.close();
        });
        transfer(shared, request);
    });

    std::unique_ptr<StreamedReply> reply(new StreamedReply(shared));
    auto [ec, item] = co_await shared->channel.async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) throw http::HttpError("error reading response: " + ec.message());
    if (item.kind == Item::Kind::failure) throw http::HttpError(item.error);
    // Every transfer hands over its head before any block or its end.
    reply->m_status = item.status;
    reply->m_headers = std::move(item.headers);
    co_return reply;
}

StreamedReply::~StreamedReply() {
    m_shared->cancel.cancel();
    m_shared->channel.close();
}

asio::awaitable<std::optional<BodyItem>> StreamedReply::next(std::optional<std::chrono::milliseconds> limit) {
    if (m_done) co_return BodyItem{};
    const std::uint64_t wait = ++m_waits;
    // The timer's tick goes through the queue like any item, so no lock is
    // shared with the transfer; destroying the timer cancels a tick not yet due.
    std::optional<asio::steady_timer> deadline;
    if (limit) {
        deadline.emplace(m_shared->executor, *limit);
        deadline->async_wait([weak = std::weak_ptr<Shared>(m_shared), wait](error_code ec) {
            if (ec) return;
            if (auto shared = weak.lock())
                shared->channel.try_send(error_code{}, Item{.kind = Item::Kind::tick, .wait = wait});
        });
    }
    for (;;) {
        auto [ec, item] = co_await m_shared->channel.async_receive(asio::as_tuple(asio::use_awaitable));
        if (ec) {
            m_done = true;
            co_return BodyItem{.kind = BodyItem::Kind::failure, .error = "error reading response body: " + ec.message()};
        }
        switch (item.kind) {
            case Item::Kind::tick:
                if (item.wait == wait) co_return std::nullopt;
                continue;
            case Item::Kind::block: co_return BodyItem{.kind = BodyItem::Kind::block, .bytes = std::move(item.bytes)};
            case Item::Kind::failure:
                m_done = true;
                co_return BodyItem{.kind = BodyItem::Kind::failure, .error = std::move(item.error),
                                   .timed_out = item.timed_out};
            case Item::Kind::head:
            case Item::Kind::end: m_done = true; co_return BodyItem{};
        }
    }
}

asio::awaitable<http::Response> StreamedReply::read_whole() {
    http::Response response;
    response.status = m_status;
    response.headers = m_headers;
    for (;;) {
        auto item = co_await next();
        if (item->kind == BodyItem::Kind::block) {
            response.body.append(item->bytes);
        } else {
            if (item->kind == BodyItem::Kind::failure) response.body.clear();
            co_return response;
        }
    }
}

}  // namespace vorn::chat
