#pragma once

#include "capture/audio_route.hpp"
#include "realtime/session_record/realtime_state.hpp"

#include <memory>

namespace vorn {
class App;
}

namespace vorn::realtime {

// The listening session's end of a capture: blocks become appends on the
// session's connection, their levels "realtime:mic-level", a lost capture
// closes the connection. The session start hands one to the capture.
class SessionAudioRoute final : public capture::AudioRoute {
public:
    SessionAudioRoute(App& app, std::shared_ptr<RealtimeState> record) : m_app(app), m_record(std::move(record)) {}

    Delivery deliver(std::string_view pcm16, std::optional<double> level) override;
    bool live() override;
    bool is_audio_check() override { return false; }
    void keep_helper(std::shared_ptr<support::ChildProcess> helper) override;
    void capture_lost(const std::string& warning, const char* event) override;
    void capture_ended() override;

private:
    App& m_app;
    std::shared_ptr<RealtimeState> m_record;
};

// Lets the audio check see whether a listening session is live (it refuses
// to start during one). Both states registered; called by the composition root.
void connect_audio_check(App& app);

}  // namespace vorn::realtime
