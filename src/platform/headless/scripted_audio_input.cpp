/*
 * Plays a scripted sequence of microphone steps into stream callbacks. Test-side calls queue steps
 * and failure messages in one shared block; open() gives that block to the stream it creates, and
 * a started stream's thread pops steps from the front and delivers them. Shared ownership keeps
 * the block valid for a stream that outlasts the input object. One mutex guards the block and the
 * streams' started flags, and one condition variable announces changes to players and test waiters
 * alike, so each waiter rechecks its own predicate.
 */
#include "platform/headless/scripted_audio_input.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace vorn::platform::headless {

AudioStep AudioStep::buffer(std::vector<float> samples) {
    AudioStep s;
    s.kind = Kind::buffer;
    s.samples = std::move(samples);
    return s;
}

AudioStep AudioStep::silence(std::size_t count) { return buffer(std::vector<float>(count, 0.0f)); }

AudioStep AudioStep::gap(std::chrono::milliseconds duration) {
    AudioStep s;
    s.kind = Kind::gap;
    s.duration = duration;
    return s;
}

AudioStep AudioStep::error(std::string message) {
    AudioStep s;
    s.kind = Kind::error;
    s.message = std::move(message);
    return s;
}

struct ScriptedAudioInput::Shared {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::optional<AudioInputConfig> source =
        AudioInputConfig{"headless microphone", 48000, 1, SampleFormat::f32};
    // Armed messages, oldest first. A failing call uses up one, so after two fail_next_open()
    // calls two opens throw and the third succeeds.
    std::deque<std::string> config_failures, open_failures, start_failures;
    std::deque<AudioStep> steps;
    // Steps popped but not finished. Without this count an empty queue would pass for "all played"
    // while the last callback is still running.
    std::size_t steps_in_flight = 0;
    std::size_t opened = 0;
    std::size_t alive = 0;
    std::size_t running = 0;
    std::optional<AudioInputConfig> last_opened;
};

namespace {

// The caller must hold the shared mutex. An empty queue gives nullopt, meaning the call should go
// ahead.
std::optional<std::string> take(std::deque<std::string>& failures) {
    if (failures.empty()) return std::nullopt;
    std::string message = std::move(failures.front());
    failures.pop_front();
    return message;
}

class ScriptedStream final : public AudioInputStream {
public:
    ScriptedStream(std::shared_ptr<ScriptedAudioInput::Shared> shared, AudioDataCallback on_data,
                   AudioErrorCallback on_error)
        : m_shared(std::move(shared)), m_on_data(std::move(on_data)), m_on_error(std::move(on_error)) {}

    // stop() comes first: it joins the thread that uses the callbacks, and it locks the mutex
    // itself, so it cannot run under the lock taken here.
    ~ScriptedStream() override {
        stop();
        std::lock_guard lock(m_shared->mutex);
        --m_shared->alive;
    }

    void start() override {
        std::lock_guard lock(m_shared->mutex);
        // Checked before m_started, so an armed failure also throws from a redundant start().
        // Nothing has changed yet, and a later start() can succeed.
        if (auto failure = take(m_shared->start_failures)) throw AudioInputError(*failure);
        if (m_started) return;
        m_started = true;
        ++m_shared->running;
        m_thread = std::thread([this] { play(); });
    }

    void stop() override {
        {
            // The lock ends with this block, before the join: play() needs the mutex to see the
            // flag and leave, so joining while holding it would deadlock.
            std::lock_guard lock(m_shared->mutex);
            if (!m_started) return;
            m_started = false;
            --m_shared->running;
        }
        m_shared->changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void play() {
        std::unique_lock lock(m_shared->mutex);
        for (;;) {
            // Two running streams compete for the same queue, so a given step reaches only one of
            // them.
            m_shared->changed.wait(lock, [&] { return !m_started || !m_shared->steps.empty(); });
            // Tested before a step is taken, so stopping leaves the unplayed steps queued for the
            // next start.
            if (!m_started) return;
            AudioStep step = std::move(m_shared->steps.front());
            m_shared->steps.pop_front();
            ++m_shared->steps_in_flight;
            // The queue has just shrunk, which can satisfy wait_until_queued_at_most() before this
            // step finishes.
            m_shared->changed.notify_all();
            if (step.kind == AudioStep::Kind::gap) {
                // Waiting releases the lock, so steps can be queued during the gap. A gap cut
                // short by stop() is not put back and counts as played.
                m_shared->changed.wait_for(lock, step.duration, [&] { return !m_started; });
            } else {
                lock.unlock();
                deliver(step);
                lock.lock();
            }
            --m_shared->steps_in_flight;
            m_shared->changed.notify_all();
        }
    }

    // Callbacks run without the lock, so they may call back into the input.
    void deliver(const AudioStep& step) {
        // An exception leaving the thread function would terminate the process, so a
        // std::exception becomes an error report: a data callback throwing "full" yields "data
        // callback failed: full".
        try {
            if (step.kind == AudioStep::Kind::buffer) {
                if (m_on_data) m_on_data(step.samples);
            } else if (m_on_error) {
                m_on_error(step.message);
            }
        } catch (const std::exception& e) {
            if (m_on_error) m_on_error(std::string("data callback failed: ") + e.what());
        }
    }

    std::shared_ptr<ScriptedAudioInput::Shared> m_shared;
    AudioDataCallback m_on_data;
    AudioErrorCallback m_on_error;
    bool m_started = false;  // guarded by m_shared->mutex
    std::thread m_thread;
};

}  // namespace

ScriptedAudioInput::ScriptedAudioInput() : m_shared(std::make_shared<Shared>()) {}

ScriptedAudioInput::~ScriptedAudioInput() = default;

bool ScriptedAudioInput::has_default_source() {
    try {
        // Goes through default_config(), so this query also uses up one armed config failure.
        return default_config().has_value();
    } catch (const AudioInputError&) {
        return false;
    }
}

std::optional<AudioInputConfig> ScriptedAudioInput::default_config() {
    std::lock_guard lock(m_shared->mutex);
    if (auto failure = take(m_shared->config_failures)) throw AudioInputError(*failure);
    return m_shared->source;
}

std::unique_ptr<AudioInputStream> ScriptedAudioInput::open(const AudioInputConfig& config, AudioDataCallback on_data,
                                                           AudioErrorCallback on_error) {
    {
        std::lock_guard lock(m_shared->mutex);
        if (auto failure = take(m_shared->open_failures)) throw AudioInputError(*failure);
        // Counted only once no failure was taken, so a failed open leaves the totals and
        // last_opened alone. The stream's destructor undoes the alive count.
        ++m_shared->opened;
        ++m_shared->alive;
        m_shared->last_opened = config;
    }
    m_shared->changed.notify_all();
    return std::make_unique<ScriptedStream>(m_shared, std::move(on_data), std::move(on_error));
}

void ScriptedAudioInput::set_default_source(std::optional<AudioInputConfig> config) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->source = std::move(config);
}

void ScriptedAudioInput::fail_next_config(std::string message) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->config_failures.push_back(std::move(message));
}

void ScriptedAudioInput::fail_next_open(std::string message) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->open_failures.push_back(std::move(message));
}

void ScriptedAudioInput::fail_next_start(std::string message) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->start_failures.push_back(std::move(message));
}

void ScriptedAudioInput::play(AudioStep step) {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->steps.push_back(std::move(step));
    }
    m_shared->changed.notify_all();
}

void ScriptedAudioInput::play(std::vector<AudioStep> steps) {
    {
        std::lock_guard lock(m_shared->mutex);
        // Queued under one lock, so steps from another thread cannot land in the middle of the
        // batch.
        for (auto& step : steps) m_shared->steps.push_back(std::move(step));
    }
    m_shared->changed.notify_all();
}

bool ScriptedAudioInput::wait_until_played(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_shared->mutex);
    // One queued buffer goes from 1 queued, 0 in flight, to 0 and 1 during its callback, then 0
    // and 0, when this returns true. Steps queued with no running stream stay put until the
    // time-out.
    return m_shared->changed.wait_for(lock, timeout,
                                      [&] { return m_shared->steps.empty() && m_shared->steps_in_flight == 0; });
}

bool ScriptedAudioInput::wait_until_queued_at_most(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_shared->mutex);
    // With a count of 0 this can return while the last step is still playing.
    return m_shared->changed.wait_for(lock, timeout, [&] { return m_shared->steps.size() <= count; });
}

bool ScriptedAudioInput::wait_until_opened(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_shared->mutex);
    return m_shared->changed.wait_for(lock, timeout, [&] { return m_shared->opened >= count; });
}

std::size_t ScriptedAudioInput::streams_opened() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->opened;
}

std::size_t ScriptedAudioInput::streams_alive() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->alive;
}

bool ScriptedAudioInput::running() const {
    std::lock_guard lock(m_shared->mutex);
    // stop() lowers the count before joining, so this can be false while a last callback is
    // finishing.
    return m_shared->running > 0;
}

std::optional<AudioInputConfig> ScriptedAudioInput::last_opened() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->last_opened;
}

}  // namespace vorn::platform::headless
