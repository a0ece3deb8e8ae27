#pragma once

#include "platform/audio_input.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorn::platform::headless {

// One thing the fake microphone does while a stream of it runs.
struct AudioStep {
    enum class Kind { buffer, gap, error };
    Kind kind = Kind::buffer;
    std::vector<float> samples;             // buffer: handed to the data callback as is
    std::chrono::milliseconds duration{0};  // gap: nothing is delivered for this long
    std::string message;                    // error: handed to the error callback

    static AudioStep buffer(std::vector<float> samples);
    // A buffer of `count` zero samples: silence that arrives as data.
    static AudioStep silence(std::size_t count);
    static AudioStep gap(std::chrono::milliseconds duration);
    static AudioStep error(std::string message);
};

// A microphone driven by the test. It has a default source until told
// otherwise ("headless microphone", 48000 Hz, mono, F32). Each started stream
// plays the queued steps in order on its own thread and then waits for more;
// steps queued while no stream runs wait for the next start. A stopped or
// destroyed stream plays nothing more (a gap in progress ends at once).
class ScriptedAudioInput final : public AudioInput {
public:
    ScriptedAudioInput();
    ~ScriptedAudioInput() override;
    ScriptedAudioInput(const ScriptedAudioInput&) = delete;
    ScriptedAudioInput& operator=(const ScriptedAudioInput&) = delete;

    bool has_default_source() override;
    std::optional<AudioInputConfig> default_config() override;
    std::unique_ptr<AudioInputStream> open(const AudioInputConfig& config, AudioDataCallback on_data,
                                           AudioErrorCallback on_error) override;

    // nullopt: no default source. Any rate, channel count or format may be set.
    void set_default_source(std::optional<AudioInputConfig> config);
    // The next call of that kind throws AudioInputError(message); has_default_source
    // then answers false. Each call arms one failure.
    void fail_next_config(std::string message);
    void fail_next_open(std::string message);
    void fail_next_start(std::string message);

    void play(AudioStep step);
    void play(std::vector<AudioStep> steps);
    // Waits until every queued step has been played to its end; false on time-out.
    bool wait_until_played(std::chrono::milliseconds timeout);
    // Waits until at most `count` queued steps have not begun to play; false on time-out.
    bool wait_until_queued_at_most(std::size_t count, std::chrono::milliseconds timeout);
    // Waits until `count` streams have been opened in all; false on time-out.
    bool wait_until_opened(std::size_t count, std::chrono::milliseconds timeout);

    std::size_t streams_opened() const;  // open() calls that succeeded
    std::size_t streams_alive() const;   // opened and not yet destroyed
    bool running() const;                // some stream is started
    std::optional<AudioInputConfig> last_opened() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

}  // namespace vorn::platform::headless
