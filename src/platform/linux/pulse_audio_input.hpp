#pragma once

#include "platform/audio_input.hpp"

namespace vorn::platform::linux_desktop {

// The microphone through PulseAudio (or PipeWire's PulseAudio server): the
// server's default source, recorded as FLOAT32LE at the source's own rate and
// channel count, so the server never resamples or remixes for us. Each call
// and each stream has its own connection; no sound server is ever spawned.
// A stream stays on the source it was opened on: when that source goes away
// (a microphone unplugged) or the server dies, the error callback runs once.
class PulseAudioInput final : public AudioInput {
public:
    bool has_default_source() override;
    std::optional<AudioInputConfig> default_config() override;
    std::unique_ptr<AudioInputStream> open(const AudioInputConfig& config, AudioDataCallback on_data,
                                           AudioErrorCallback on_error) override;
};

}  // namespace vorn::platform::linux_desktop
