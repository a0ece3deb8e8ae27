/*
 * Runs the microphone capture from opening the device to its teardown. The stream's callback feeds
 * a MicResampler, whose finished blocks cross a ChunkChannel to the capture thread, which alone
 * delivers them to the target. That thread also watches for a stop by the owner, a stream error
 * and the app quitting. Failures before the thread starts come back as text from
 * start_mic_capture; later ones reach the target through on_mic_capture_failed, followed by
 * mark_capture_ended.
 */
#include "capture/mic_capture.hpp"

#include "capture/pcm16_level.hpp"
#include "capture/resampler.hpp"
#include "capture/swallowing_route_calls.hpp"
#include "core/app.hpp"
#include "platform/platform.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "support/system.hpp"


#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vorn::capture {
namespace {

using Delivery = AudioRoute::Delivery;
using Clock = std::chrono::steady_clock;
// Bounds how long a silent stream can hide a stop: without blocks, live() is asked only when this
// wait runs out.
constexpr auto k_wait = std::chrono::milliseconds(500);
// Checked only on a timed-out wait, so the warning comes at the first such wait that ends after
// the limit.
constexpr auto k_first_audio_limit = std::chrono::seconds(5);
// Every log line names the audio facility first.
constexpr const char* k_facility = "PulseAudio";

auto log() { return support::logger("vorn::realtime"); }

// Blocks from the audio callback to the capture thread; unbounded.
class ChunkChannel {
public:
    void push(std::span<const std::int16_t> block) {
        {
            std::lock_guard lock(m_mutex);
            // Copied, because the resampler reuses its output buffer and its view is valid only
            // during the call.
            m_blocks.emplace_back(block.begin(), block.end());
        }
        m_ready.notify_one();
    }
    void close() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_ready.notify_one();
    }
    enum class Wait { block, timed_out, closed };
    Wait wait(std::vector<std::int16_t>& out, std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before sleeping too, so a block or a close that came before the
        // wait is not missed.
        m_ready.wait_for(lock, limit, [&] { return !m_blocks.empty() || m_closed; });
        // Queued blocks go out before a close is reported; closed means the queue is empty as
        // well.
        if (!m_blocks.empty()) {
            out = std::move(m_blocks.front());
            m_blocks.pop_front();
            return Wait::block;
        }
        return m_closed ? Wait::closed : Wait::timed_out;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::vector<std::int16_t>> m_blocks;
    bool m_closed = false;
};

// Writes each sample low byte first, whatever the machine's byte order, as pcm16_level reads it:
// -2 is 0xFFFE and becomes FE FF.
std::string pcm16_bytes(std::span<const std::int16_t> block) {
    std::string bytes;
    bytes.reserve(block.size() * 2);
    for (const std::int16_t s : block) {
        const auto u = static_cast<std::uint16_t>(s);
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

enum class Step { go_on, end };

// The resampler never hands over an empty block.
Step handle_block(AudioRoute& target, const std::vector<std::int16_t>& block) {
    const std::string bytes = pcm16_bytes(block);
    switch (target.deliver(bytes, pcm16_level(bytes))) {
    case Delivery::ended:
        return Step::end;
    case Delivery::send_failed:
        log()->warn("{}: échec d'envoi sur le WebSocket", k_facility);
        return Step::end;
    case Delivery::held:
    case Delivery::unconnected:
    case Delivery::sent:
        break;
    }
    return Step::go_on;
}

// Every exit path lets go of the stream before mark_capture_ended, so the owner does not hear of
// the end while this thread still holds the device. A failure is reported before that mark.
void capture_thread(App& app, Target target, platform::AudioInputConfig config) {
    auto chunks = std::make_shared<ChunkChannel>();
    // The app quitting ends the capture as a stop would, without a failure:
    // the runtime waits for this thread before anything it uses goes away.
    auto quitting = std::make_shared<std::atomic<bool>>(false);
    const support::Runtime::ShutdownStop quit = app.runtime().on_shutdown([chunks, quitting] {
        // Set before the close: the close wakes the loop, which must already see the quit or it
        // would report a lost capture.
        quitting->store(true);
        chunks->close();
    });
    // Set by the stream's error callback, read between waits; atomic, so an
    // error is never lost to a busy lock.
    auto stream_failed = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<platform::AudioInputStream> stream;
    {
        auto resampler = std::make_shared<MicResampler>(config.sample_rate, config.channels,
                                                        [chunks](std::span<const std::int16_t> block) { chunks->push(block); });
        auto on_data = [resampler](std::span<const float> samples) { resampler->mic_input_callback(samples); };
        auto on_error = [stream_failed](const std::string& message) {
            log()->error("{}: erreur du flux micro: {}", k_facility, message);
            stream_failed->store(true);
        };
        try {
            stream = app.platform().audio_input().open(config, on_data, on_error);
        } catch (const std::exception& e) {
            log()->error("{}: échec de création du flux micro: {}", k_facility, e.what());
            on_mic_capture_failed(*target);
            mark_capture_ended(*target);
            return;
        }
    }
    try {
        stream->start();
    } catch (const std::exception& e) {
        log()->error("{}: échec du démarrage du flux micro: {}", k_facility, e.what());
        on_mic_capture_failed(*target);
        stream.reset();
        mark_capture_ended(*target);
        return;
    }

    const auto started = Clock::now();
    bool received = false, warned = false;
    std::vector<std::int16_t> block;
    // An error may have arrived since start(); it is reported at once instead of after a first
    // wait.
    if (stream_failed->load()) {
        on_mic_capture_failed(*target);
    } else {
        for (;;) {
            const auto got = chunks->wait(block, k_wait);
            // Tested before the wait's result, so quitting drops the blocks still queued and
            // reports no failure.
            if (quitting->load()) break;
            if (got == ChunkChannel::Wait::closed) {
                on_mic_capture_failed(*target);
                break;
            }
            bool end = false;
            try {
                if (got == ChunkChannel::Wait::timed_out) {
                    // With no block there is no deliver() to answer ended, so the owner's stop is
                    // asked for here.
                    end = !target->live();
                    if (!end && !received && !warned && Clock::now() - started > k_first_audio_limit) {
                        log()->warn("{}: aucun audio micro reçu après 5s — le device par défaut ne délivre peut-être "
                                    "aucun échantillon",
                                    k_facility);
                        // Only a session's windows hear of the missing signal; for an audio check
                        // the log line is all.
                        if (!capture_is_audio_check(*target)) app.emit("realtime:mic-no-signal");
                        warned = true;
                    }
                } else {
                    end = handle_block(*target, block) == Step::end;
                    received = true;
                }
            } catch (const std::exception& e) {
                // A poisoned record: nothing more can be delivered.
                log()->warn("{}: {}", k_facility, e.what());
                end = true;
            }
            // The owner's stop comes before the stream's error: a capture nobody listens to any
            // more ends without reporting a failure.
            if (end) break;
            if (stream_failed->load()) {
                on_mic_capture_failed(*target);
                break;
            }
        }
    }
    log()->info("{}: boucle de capture micro terminée", k_facility);
    stream.reset();
    mark_capture_ended(*target);
}

}  // namespace

void on_mic_capture_failed(AudioRoute& target) {
    end_lost_capture(target, std::string(k_facility) + ": capture micro native indisponible, session arrêtée",
                     "realtime:mic-capture-failed");
}

// The configuration is read on the caller's thread, so a missing device or an unsupported format
// is answered directly, before any thread exists.
std::optional<std::string> start_mic_capture(App& app, const Target& target) {
    auto& input = app.platform().audio_input();
    std::optional<platform::AudioInputConfig> config;
    try {
        config = input.default_config();
    } catch (const std::exception& e) {
        return std::string("Impossible de lire la config micro par défaut: ") + e.what();
    }
    if (!config) return std::string("Aucun périphérique d'entrée audio disponible");
    // The resampler takes float samples only, so any other format is refused here.
    if (config->format != platform::SampleFormat::f32)
        return "Format d'échantillon micro non supporté: " + std::string(platform::sample_format_name(config->format));
    try {
        // The lambda holds its own copies of the target and the configuration, so the route
        // outlives the caller's reference for as long as the capture runs.
        app.runtime().post_dedicated([&app, target, cfg = *config] {
            support::name_this_thread("mic-capture");
            capture_thread(app, target, cfg);
        });
    } catch (const std::system_error& e) {
        return std::string("Impossible de démarrer le thread de capture micro: ") + e.code().message();
    }
    return std::nullopt;
}

bool request_microphone_access(App& app) { return app.platform().audio_input().has_default_source(); }

}  // namespace vorn::capture
