#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::support {
class ChildProcess;
}

namespace vorn::capture {

// Where a capture's audio goes and what it tells the owner of its record: a
// listening session (implemented by realtime/, handed over by the session
// start) or an audio check (its own record, in audio_check_state.hpp). The
// captures know their owner only through this. Each call locks the owner's
// record once; any may throw when the record can no longer be used (a
// poisoned lock).
class AudioRoute {
public:
    virtual ~AudioRoute() = default;

    // What became of one block of 24 kHz 16-bit mono PCM.
    enum class Delivery {
        ended,        // the owner no longer listens: the capture stops
        held,         // paused, or measured by a check: nothing was sent
        unconnected,  // live without a connection: the block is dropped
        sent,         // queued as an append, its level reported first
        send_failed,  // the connection refused it: the capture stops
    };
    // `level`: the block's level, when the block completes a sample.
    virtual Delivery deliver(std::string_view pcm16, std::optional<double> level) = 0;

    // Whether the owner still listens; a stop ends the capture at its next wait.
    virtual bool live() = 0;
    // An audio check measures only: the windows hear nothing of its capture.
    virtual bool is_audio_check() = 0;
    // The running system-audio helper, for the owner's stop to kill and reap.
    virtual void keep_helper(std::shared_ptr<support::ChildProcess> helper) = 0;
    // The capture is lost for good: a check takes the failure itself; a live
    // session logs `warning`, sends `event` and closes its connection.
    virtual void capture_lost(const std::string& warning, const char* event) = 0;
    // The capture's thread or reader has ended.
    virtual void capture_ended() = 0;
};

using Target = std::shared_ptr<AudioRoute>;

}  // namespace vorn::capture
