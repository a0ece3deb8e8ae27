/*
 * Records a PulseAudio source as float samples and finds the server's default source. A Connection
 * owns one context and its event thread: code on a caller's thread takes the loop's lock, issues a
 * request and sleeps in wait_for() until a callback on the event thread signals the loop.
 * PulseStream owns a Connection of its own; its constructor returns once the stream is ready but
 * corked, start() and stop() uncork and cork it, and on_read() passes fragments through deliver()
 * to the data callback on the event thread. Failures on the caller's side are thrown as
 * AudioInputError, while those met on the event thread go through report().
 */
#include "platform/linux/pulse_audio_input.hpp"

#include "support/log.hpp"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vorn::platform::linux_desktop {
namespace {

auto log() { return support::logger("vorn::platform"); }

// The server answers a local client within milliseconds; this only bounds a server that hangs.
constexpr pa_usec_t k_server_timeout = 5 * PA_USEC_PER_SEC;
// Fragments of 85 ms, half a block of the microphone's resampler (4,096
// samples at 24 kHz): a block is ready as soon as its audio is, and the
// stream wakes the app a dozen times a second rather than fifty.
constexpr pa_usec_t k_fragment = 85 * PA_USEC_PER_MSEC;

// Holds the loop's lock for one scope. The event thread holds the same lock while it runs
// callbacks, so code under a LoopLock never overlaps with one; that is why plain bools are enough
// for m_ready and m_delivering.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

// A connection to the sound server with its own event thread. Every call but
// the constructor and the destructor needs the loop's lock.
class Connection {
public:
    Connection() {
        try {
            // A throwing constructor gets no destructor call, so the catch block below has to
            // release whatever was created up to that point.
            m_loop = pa_threaded_mainloop_new();
            if (!m_loop) throw AudioInputError("cannot create the sound server's event loop");
            pa_threaded_mainloop_set_name(m_loop, "audio-input");
            m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Vorn");
            if (!m_context) throw AudioInputError("cannot create a sound server context");
            // Set before the loop starts, so no state change is missed. The signal it sends is
            // also what wakes a later wait_for() when the server dies in the middle of a request.
            pa_context_set_state_callback(m_context, &Connection::on_context_state, m_loop);
            if (pa_threaded_mainloop_start(m_loop) < 0) throw AudioInputError("cannot start the sound server's event loop");
            // Taken only after the thread has started, and released before the catch block runs,
            // because close() stops the loop and that must not happen with the lock held.
            LoopLock lock(m_loop);
            // No autospawn: starting a sound server is the desktop's job, and a
            // missing one is reported at once rather than waited for.
            if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                throw AudioInputError("cannot connect to the sound server: " + error());
            }
            // Connecting only begins above and goes on in the event thread. Streams and queries
            // need a READY context, so the constructor does not return before that state.
            wait_for("cannot connect to the sound server",
                     [&] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; });
        } catch (...) {
            close();
            throw;
        }
    }

    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    pa_threaded_mainloop* loop() const { return m_loop; }
    pa_context* context() const { return m_context; }
    // The context's last error as text. Read it under the same lock as the call that failed,
    // before another request can replace it.
    std::string error() const { return pa_strerror(pa_context_errno(m_context)); }

    // Waits on the loop until done() is true. done() may throw to end the
    // wait. Throws AudioInputError("<what>: <reason>") when the connection
    // fails or the server does not answer in time.
    template <class Done>
    void wait_for(const std::string& what, Done&& done) {
        // Lives on this stack frame and is handed to the timer by address. The destructor frees
        // the timer on return and on a throw alike; as the lock is held then, the timer cannot
        // fire into a frame that is gone.
        struct Deadline {
            pa_threaded_mainloop* loop;
            pa_mainloop_api* api;
            pa_time_event* event = nullptr;
            bool passed = false;
            ~Deadline() {
                if (event) api->time_free(event);
            }
        } deadline{m_loop, pa_threaded_mainloop_get_api(m_loop)};
        timeval when;
        // Each wait gets its own five seconds. default_config() makes three (connect, server info,
        // source info), so it can block for up to fifteen before it throws.
        pa_timeval_add(pa_gettimeofday(&when), k_server_timeout);
        deadline.event = deadline.api->time_new(
            deadline.api, &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
                auto* d = static_cast<Deadline*>(data);
                d->passed = true;
                // Setting the flag alone would not end the wait: the sleeping thread looks at it
                // only after a signal.
                pa_threaded_mainloop_signal(d->loop, 0);
            },
            &deadline);
        // One signal serves context changes, stream changes, finished requests and the timer, so
        // waking up proves nothing and the condition is tested again. done() comes first: an
        // answer that arrives together with the deadline still counts as an answer.
        while (!done()) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) throw AudioInputError(what + ": " + error());
            if (deadline.passed) throw AudioInputError(what + ": the sound server did not answer");
            // Gives up the lock while asleep and holds it again on return. Without that the event
            // thread could not run the callbacks being waited for.
            pa_threaded_mainloop_wait(m_loop);
        }
    }

    // Waits for a request to finish.
    void run(pa_operation* operation, const std::string& what) {
        // Takes over the caller's reference to the operation. A null operation means the request
        // could not even be issued, and the reason is in the context.
        if (!operation) throw AudioInputError(what + ": " + error());
        struct Unref {
            pa_operation* op;
            ~Unref() {
                pa_operation_set_state_callback(op, nullptr, nullptr);
                // Abandoned on a failure: its answer must not reach our stack later.
                if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
                pa_operation_unref(op);
            }
        } unref{operation};
        pa_operation_set_state_callback(
            operation, [](pa_operation*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
            m_loop);
        // A cancelled operation ends this wait as well as a finished one, for instance when the
        // connection drops. Returning therefore does not prove success: callers look at what their
        // own callback stored.
        wait_for(what, [&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    }

private:
    static void on_context_state(pa_context*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

    // Also undoes a half-built connection, hence the null checks. The order matters: the context
    // is disconnected under the lock, the lock is released, the thread is stopped (stopping joins
    // it, and it may need the lock to finish), and the loop is freed last because the context was
    // built on its API.
    void close() {
        if (m_loop && m_context) {
            LoopLock lock(m_loop);
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
        }
        if (m_loop) pa_threaded_mainloop_stop(m_loop);
        if (m_context) pa_context_unref(m_context);
        if (m_loop) pa_threaded_mainloop_free(m_loop);
        m_context = nullptr;
        m_loop = nullptr;
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

// One recording stream on a connection of its own. Both user callbacks run on the event thread
// with the loop's lock held, so they should return quickly and must not call start() or stop() or
// destroy the stream: those take the lock and wait for that very thread.
class PulseStream final : public AudioInputStream {
public:
    PulseStream(const AudioInputConfig& config, AudioDataCallback on_data, AudioErrorCallback on_error)
        : m_source(config.source), m_on_data(std::move(on_data)), m_on_error(std::move(on_error)) {
        const std::string what = "cannot record from \"" + m_source + "\"";
        // Released before m_connection is destroyed, also when the constructor throws: locals go
        // before members. Connection::close() relies on that to stop the loop without the lock.
        LoopLock lock(m_connection.loop());
        try {
            // Tested before the narrowing cast below: a count of 257 cast to eight bits would be 1
            // and pass as mono.
            if (config.channels == 0 || config.channels > PA_CHANNELS_MAX) {
                throw AudioInputError(what + ": " + std::to_string(config.channels) + " channels");
            }
            const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
            if (!pa_sample_spec_valid(&format)) {
                throw AudioInputError(what + ": unsupported rate " + std::to_string(config.sample_rate) + " Hz");
            }
            m_stream = pa_stream_new(m_connection.context(), "Microphone", &format, nullptr);
            if (!m_stream) throw AudioInputError(what + ": " + m_connection.error());
            pa_stream_set_state_callback(m_stream, &PulseStream::on_state, this);
            pa_stream_set_read_callback(m_stream, &PulseStream::on_read, this);

            pa_buffer_attr attr;
            // The value -1 leaves a field to the server. tlength, prebuf and minreq apply to
            // playback only; for recording, fragsize is the one that sets the pace.
            attr.maxlength = static_cast<std::uint32_t>(-1);
            attr.tlength = static_cast<std::uint32_t>(-1);
            attr.prebuf = static_cast<std::uint32_t>(-1);
            attr.minreq = static_cast<std::uint32_t>(-1);
            // In bytes, in whole frames. At 48,000 Hz, 85 ms is 4,080 frames: 16,320 bytes for
            // mono, 32,640 for stereo.
            attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(k_fragment, &format));
            // Corked until start(). DONT_MOVE: an unplugged microphone ends the
            // stream rather than silently switching to another source.
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE |
                                                              PA_STREAM_ADJUST_LATENCY);
            if (pa_stream_connect_record(m_stream, m_source.c_str(), &attr, flags) < 0) {
                throw AudioInputError(what + ": " + m_connection.error());
            }
            m_connection.wait_for(what, [&] {
                const pa_stream_state_t state = pa_stream_get_state(m_stream);
                // Ends the wait at once when the server refuses the stream, for example for an
                // unknown source, instead of sitting out the timeout.
                if (!PA_STREAM_IS_GOOD(state)) throw AudioInputError(what + ": " + m_connection.error());
                return state == PA_STREAM_READY;
            });
            // From here on a lost stream has no waiting constructor to throw from, so on_state()
            // starts reporting it.
            m_ready = true;
        } catch (...) {
            // The callbacks carry `this`, so the stream must be detached before the half-built
            // object disappears.
            release();
            throw;
        }
        log()->info("[audio-input] recording \"{}\" as float32 at {} Hz, {} channel(s)", m_source, config.sample_rate,
                    config.channels);
    }

    ~PulseStream() override {
        LoopLock lock(m_connection.loop());
        release();
    }

    void start() override { set_corked(false); }
    void stop() override { set_corked(true); }

private:
    // Blocks until the server has confirmed the change, or throws. Stopping shuts off delivery
    // before the request, starting opens it only after success; a failed start or stop thus leaves
    // the stream not delivering.
    void set_corked(bool corked) {
        const std::string what = std::string(corked ? "cannot stop" : "cannot start") + " recording from \"" + m_source + "\"";
        LoopLock lock(m_connection.loop());
        // A stream that has ended cannot be corked or uncorked again; recording on takes a new
        // stream.
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY) throw AudioInputError(what + ": the stream has ended");
        // Data already on its way is dropped from now on, so nothing arrives after stop() returns.
        if (corked) m_delivering = false;
        struct Result {
            bool success = false;
        } result;
        // `result` is on this stack. run() cancels an operation it abandons, so a late answer
        // never writes to it.
        m_connection.run(pa_stream_cork(m_stream, corked ? 1 : 0,
                                        [](pa_stream*, int success, void* data) {
                                            static_cast<Result*>(data)->success = success != 0;
                                        },
                                        &result),
                         what);
        // Covers a refusal by the server and a cancelled request, where the callback never ran and
        // success kept its initial false.
        if (!result.success) throw AudioInputError(what + ": " + m_connection.error());
        if (!corked) m_delivering = true;
    }

    // With the loop's lock held.
    void release() {
        if (!m_stream) return;
        // Callbacks go first, so that the disconnect is not taken by on_state() for an unplugged
        // microphone.
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    void report(const std::string& message) {
        // The first report wins: exchange() tests and sets in one step, and later ones are neither
        // logged nor passed on.
        if (m_reported.exchange(true)) return;
        log()->warn("[audio-input] {}", message);
        try {
            if (m_on_error) m_on_error(message);
        } catch (const std::exception& e) {
            log()->error("[audio-input] the error callback failed: {}", e.what());
        }
    }

    static void on_state(pa_stream* stream, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        // Our own disconnect clears this callback first, so an end seen here was
        // not asked for. Before READY the constructor reports the failure itself.
        if (self->m_ready && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
            self->report("recording from \"" + self->m_source + "\" stopped: " + self->m_connection.error());
        }
        // Signals for good states too: the constructor's wait_for() learns of READY through this
        // call.
        pa_threaded_mainloop_signal(self->m_connection.loop(), 0);
    }

    static void on_read(pa_stream* stream, std::size_t, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        // One notification can stand for several fragments, so the queue is read until it is
        // empty.
        for (;;) {
            const void* bytes = nullptr;
            std::size_t size = 0;
            if (pa_stream_peek(stream, &bytes, &size) < 0) {
                self->report("cannot read the recording from \"" + self->m_source + "\": " + self->m_connection.error());
                return;
            }
            if (size == 0) return;  // empty: nothing to drop
            if (self->m_delivering) self->deliver(bytes, size);
            // Needed after each peek that returned a size, holes included, or the next peek would
            // yield the same fragment. It also runs while delivery is off, so old audio does not
            // pile up and surface after a restart.
            pa_stream_drop(stream);
        }
    }

    // Passes on one fragment as floats, interleaved when there are several channels: 16,320 bytes
    // make 4,080 values. The span is valid only during the callback, since the fragment is dropped
    // right afterwards and m_scratch is reused for later ones.
    void deliver(const void* bytes, std::size_t size) {
        const std::size_t count = size / sizeof(float);
        std::span<const float> samples;
        if (!bytes) {
            // A hole in the recording is delivered as silence, so the sample count keeps time.
            m_scratch.assign(count, 0.0f);
            samples = m_scratch;
        } else if (reinterpret_cast<std::uintptr_t>(bytes) % alignof(float) == 0) {
            samples = {static_cast<const float*>(bytes), count};
        } else {
            // Reading floats through a misaligned pointer is undefined behaviour, so such a
            // fragment is copied first.
            m_scratch.resize(count);
            std::memcpy(m_scratch.data(), bytes, count * sizeof(float));
            samples = m_scratch;
        }
        // An exception must not unwind into PulseAudio's C code. Recording goes on after a failed
        // callback, and later fragments are still delivered.
        try {
            if (m_on_data) m_on_data(samples);
        } catch (const std::exception& e) {
            report(std::string("the data callback failed: ") + e.what());
        }
    }

    // Declared first, so it is destroyed last, after the state its event thread's callbacks use.
    Connection m_connection;
    std::string m_source;
    AudioDataCallback m_on_data;
    AudioErrorCallback m_on_error;
    pa_stream* m_stream = nullptr;
    bool m_ready = false;       // with the loop's lock held
    bool m_delivering = false;  // with the loop's lock held
    std::atomic<bool> m_reported{false};
    std::vector<float> m_scratch;
};

}  // namespace

std::optional<AudioInputConfig> PulseAudioInput::default_config() {
    Connection connection;
    // Declared after the connection, so it unlocks before the connection closes.
    LoopLock lock(connection.loop());
    pa_context* context = connection.context();

    std::optional<std::string> name;
    connection.run(pa_context_get_server_info(
                       context,
                       [](pa_context*, const pa_server_info* info, void* data) {
                           // The info is valid only during the callback, so the name is copied
                           // out.
                           if (info && info->default_source_name) {
                               *static_cast<std::optional<std::string>*>(data) = info->default_source_name;
                           }
                       },
                       &name),
                   "cannot ask the sound server for its default source");
    if (!name || name->empty()) return std::nullopt;

    // The server may still name a source that has just gone: then there is none.
    std::optional<AudioInputConfig> config;
    connection.run(pa_context_get_source_info_by_name(
                       context, name->c_str(),
                       [](pa_context*, const pa_source_info* info, int eol, void* data) {
                           // A found source brings two calls, the entry and then an end marker
                           // (eol 1); an unknown name brings just an error (eol below 0). Both
                           // kinds are skipped here, so a vanished source leaves config empty.
                           if (eol != 0 || !info) return;
                           *static_cast<std::optional<AudioInputConfig>*>(data) =
                               AudioInputConfig{info->name, info->sample_spec.rate, info->sample_spec.channels,
                                                SampleFormat::f32};
                       },
                       &config),
                   "cannot read the default source \"" + *name + "\"");
    return config;
}

// Opens a connection for each question and can block as long as default_config(). A server that is
// absent or does not answer counts as no microphone, not as an error.
bool PulseAudioInput::has_default_source() {
    try {
        return default_config().has_value();
    } catch (const AudioInputError& e) {
        log()->debug("[audio-input] no default source: {}", e.what());
        return false;
    }
}

std::unique_ptr<AudioInputStream> PulseAudioInput::open(const AudioInputConfig& config, AudioDataCallback on_data,
                                                        AudioErrorCallback on_error) {
    return std::make_unique<PulseStream>(config, std::move(on_data), std::move(on_error));
}

}  // namespace vorn::platform::linux_desktop
