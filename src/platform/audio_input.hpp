#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn::platform {

class AudioInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The sample formats an input device can offer. Streams only ever deliver
// f32; the others exist so that a device offering them can be named and refused.
enum class SampleFormat { i8, i16, i24, i32, i64, u8, u16, u24, u32, u64, f32, f64 };

// "I16", "F32", ...
std::string_view sample_format_name(SampleFormat format);

// The default input source and the configuration its stream is built with.
struct AudioInputConfig {
    std::string source;  // the audio system's name for it, for log lines
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    // The format the stream hands to the data callback. A sound server that
    // converts on its side (PulseAudio) reports f32 whatever the hardware uses.
    SampleFormat format = SampleFormat::f32;
};

// Interleaved samples of one captured buffer: every channel of frame 0, then of frame 1, ...
using AudioDataCallback = std::function<void(std::span<const float> samples)>;
// A failure of a running stream (the source went away, the server died).
using AudioErrorCallback = std::function<void(const std::string& message)>;

// One capture stream, built stopped. Both callbacks run on the stream's own
// thread, one at a time, never on the caller's; they must not destroy the
// stream. Destroying it stops the capture: no callback runs once the
// destructor has returned.
class AudioInputStream {
public:
    virtual ~AudioInputStream() = default;
    // Throws AudioInputError.
    virtual void start() = 0;
    // Pauses delivery until the next start(). Throws AudioInputError.
    virtual void stop() = 0;
};

// The system's microphone input.
class AudioInput {
public:
    virtual ~AudioInput() = default;

    // Whether a default input source exists now. Never throws: an audio
    // system that cannot be reached has none.
    virtual bool has_default_source() = 0;
    // The default source with its native rate and channel count; nullopt when
    // there is none. Throws AudioInputError when the audio system cannot be
    // asked (no sound server, a refused query).
    virtual std::optional<AudioInputConfig> default_config() = 0;
    // A stream on config.source at config's rate and channels, delivering f32
    // samples. Throws AudioInputError when it cannot be built.
    virtual std::unique_ptr<AudioInputStream> open(const AudioInputConfig& config, AudioDataCallback on_data,
                                                   AudioErrorCallback on_error) = 0;
};

inline std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::i8: return "I8";
        case SampleFormat::i16: return "I16";
        case SampleFormat::i24: return "I24";
        case SampleFormat::i32: return "I32";
        case SampleFormat::i64: return "I64";
        case SampleFormat::u8: return "U8";
        case SampleFormat::u16: return "U16";
        case SampleFormat::u24: return "U24";
        case SampleFormat::u32: return "U32";
        case SampleFormat::u64: return "U64";
        case SampleFormat::f32: return "F32";
        case SampleFormat::f64: return "F64";
    }
    return "unknown";
}

}  // namespace vorn::platform
