/*
 * Carries websocket messages from senders to a draining task through a mutex-guarded queue, and
 * calls a wakeup after a push, a close or the last sender's end. Each of these changes state under
 * the lock and releases it before wake(), which takes the same non-recursive mutex again. A push
 * after close() is refused, and WriterSender turns that refusal into an exception.
 */
#include "realtime/session_record/writer_channel.hpp"

#include "core/command_error.hpp"

namespace vorn::realtime {

bool WriterChannel::push(support::websocket::Message message) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return false;
        m_queue.push_back(std::move(message));
    }
    wake();
    return true;
}

std::optional<support::websocket::Message> WriterChannel::try_pop() {
    std::lock_guard lock(m_mutex);
    if (m_queue.empty()) return std::nullopt;
    auto message = std::move(m_queue.front());
    m_queue.pop_front();
    return message;
}

void WriterChannel::close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_queue.clear();
    }
    wake();
}

bool WriterChannel::closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

bool WriterChannel::senders_gone() const {
    std::lock_guard lock(m_mutex);
    return m_senders == 0;
}

void WriterChannel::set_wakeup(std::function<void()> wakeup) {
    std::lock_guard lock(m_mutex);
    m_wakeup = std::move(wakeup);
}

void WriterChannel::sender_made() {
    std::lock_guard lock(m_mutex);
    ++m_senders;
}

void WriterChannel::sender_gone() {
    {
        std::lock_guard lock(m_mutex);
        if (m_senders > 0) --m_senders;
        if (m_senders > 0) return;
    }
    wake();
}

// The callback is copied under the lock and run outside it, so it may call try_pop() or closed()
// without deadlock.
void WriterChannel::wake() {
    std::function<void()> wakeup;
    {
        std::lock_guard lock(m_mutex);
        wakeup = m_wakeup;
    }
    if (wakeup) wakeup();
}

WriterSender::WriterSender(std::shared_ptr<WriterChannel> channel) : m_channel(std::move(channel)) {
    if (!m_channel) return;
    m_channel->sender_made();
    // Copies of this sender share one Life, so the count falls once, when the last copy goes: a
    // sender copied three times still counts as 1.
    m_life = std::make_shared<Life>();
    m_life->channel = m_channel;
}

WriterSender::Life::~Life() {
    if (channel) channel->sender_gone();
}

void WriterSender::send(support::websocket::Message message) const {
    if (!m_channel || !m_channel->push(std::move(message))) throw CommandError("channel closed");
}

void WriterSender::send_text(std::string text) const {
    send(support::websocket::Message{support::websocket::Kind::text, std::move(text)});
}

}  // namespace vorn::realtime
