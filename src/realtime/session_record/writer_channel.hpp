#pragma once

#include "support/websocket.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vorn::realtime {

// The unbounded queue of messages for one connection's socket. Producers hold
// a WriterSender; the writer task drains the queue. The channel closes when
// the writer task ends, and reads as ended once every sender is gone and the
// queue is empty.
class WriterChannel {
public:
    // False once the channel is closed (the writer task has ended).
    bool push(support::websocket::Message message);
    std::optional<support::websocket::Message> try_pop();
    void close();  // drops what is still queued
    bool closed() const;
    bool senders_gone() const;

    // Called, outside the lock, after every push, close and last sender's
    // end: the writer task's doorbell.
    void set_wakeup(std::function<void()> wakeup);

private:
    friend class WriterSender;
    void sender_made();
    void sender_gone();
    void wake();

    mutable std::mutex m_mutex;
    std::deque<support::websocket::Message> m_queue;
    bool m_closed = false;
    std::size_t m_senders = 0;
    std::function<void()> m_wakeup;
};

// A sending end. Copies are the same sender: its identity is the channel's,
// and that identity tells which connection a task belongs to. The channel's
// senders are gone when every copy of every sender made for it is.
class WriterSender {
public:
    WriterSender() = default;
    explicit WriterSender(std::shared_ptr<WriterChannel> channel);

    // Never waits. Throws CommandError "channel closed" once the writer task has ended.
    void send(support::websocket::Message message) const;
    void send_text(std::string text) const;

    bool same_channel(const WriterSender& other) const { return m_channel == other.m_channel; }
    bool operator==(const WriterSender& other) const { return same_channel(other); }
    const std::shared_ptr<WriterChannel>& channel() const { return m_channel; }

private:
    struct Life {
        std::shared_ptr<WriterChannel> channel;
        ~Life();
    };
    std::shared_ptr<WriterChannel> m_channel;
    std::shared_ptr<Life> m_life;
};

}  // namespace vorn::realtime
