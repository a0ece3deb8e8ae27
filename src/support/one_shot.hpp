#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>

#include <mutex>
#include <optional>
#include <utility>

namespace vorn::support {

// The sending end of a one-shot channel to an awaiting task: the first send
// resumes it with the reply on its own executor. Whoever holds it last and
// has not sent (the posted work was dropped unrun) answers "nothing" on
// destruction, so the task never waits forever.
template <class Reply, class Handler>
class OneShot {
public:
    explicit OneShot(Handler handler)
        : m_resume_on(boost::asio::get_associated_executor(handler)), m_handler(std::move(handler)) {}
    ~OneShot() { deliver(std::nullopt); }
    OneShot(const OneShot&) = delete;
    OneShot& operator=(const OneShot&) = delete;

    void send(Reply reply) { deliver(std::move(reply)); }

private:
    void deliver(std::optional<Reply> reply) {
        std::optional<Handler> handler;
        {
            std::lock_guard lock(m_mutex);
            if (!m_handler) return;
            handler.emplace(std::move(*m_handler));
            m_handler.reset();
        }
        boost::asio::post(m_resume_on, [h = std::move(*handler), reply = std::move(reply)]() mutable {
            std::move(h)(std::move(reply));
        });
    }

    boost::asio::associated_executor_t<Handler> m_resume_on;
    std::mutex m_mutex;
    std::optional<Handler> m_handler;
};

}  // namespace vorn::support
