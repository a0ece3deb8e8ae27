#pragma once

#include "capture/audio_route.hpp"
#include "support/async_mutex.hpp"
#include "support/guarded.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::capture {

struct AudioCheckProbe {
    bool active = false;
    bool received = false;
    bool detected = false;
    bool failed = false;
};

// What one audio check knows of its capture.
struct AudioCheckRecord {
    bool active = false;  // the capture still runs for the check
    AudioCheckProbe probe;
    double level = 0;
    std::optional<std::chrono::steady_clock::time_point> last_audio_at;
    bool capture_ended = false;
    std::shared_ptr<support::ChildProcess> system_audio_process;  // the running system-audio helper
};

// A level check of one source: the captures measure into its record and
// send nothing.
class AudioCheckRoute final : public AudioRoute {
public:
    AudioCheckRoute();

    Delivery deliver(std::string_view pcm16, std::optional<double> level) override;
    bool live() override;
    bool is_audio_check() override { return true; }
    void keep_helper(std::shared_ptr<support::ChildProcess> helper) override;
    void capture_lost(const std::string& warning, const char* event) override;
    void capture_ended() override;

    support::Guarded<AudioCheckRecord> record;
};

struct ActiveAudioCheck {
    std::string id;
    std::shared_ptr<AudioCheckRoute> check;
};

// The latest audio check, kept after it ends so its last status stays
// readable; and the lock that a check start and a session start hold for
// their whole run, so the two never hold the audio devices at once.
struct AudioCheckState {
    static constexpr std::string_view k_name = "AudioCheckState";
    support::Guarded<std::optional<ActiveAudioCheck>> current;
    support::AsyncMutex start_lock;
    std::chrono::milliseconds auto_stop{15'000};
    // Whether a listening session is live: a check never starts during one.
    // Wired by the composition root to the session; unset, there is none.
    std::function<bool()> session_live;
};

}  // namespace vorn::capture
