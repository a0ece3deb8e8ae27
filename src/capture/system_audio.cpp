#include "capture/system_audio.hpp"

#include "capture/swallowing_route_calls.hpp"
#include "core/app.hpp"
#include "support/child_process.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "support/text.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>

namespace vorn::capture {
namespace {

namespace asio = boost::asio;
using Delivery = AudioRoute::Delivery;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t k_read_size = 8192;
constexpr std::size_t k_stderr_read_size = 4096;
constexpr auto k_first_audio_limit = std::chrono::seconds(5);
// The helper writes every 100 ms; the reads go on as one block of up to
// 100 ms (4800 bytes of 24 kHz 16-bit mono), so the session sends, and the
// Listen window redraws its level, ten times a second rather than fifty.
constexpr std::size_t k_block_bytes = 4800;
constexpr auto k_block_period = std::chrono::milliseconds(100);

auto log() { return support::logger("vorn::realtime"); }

// The lines of one read of the helper's error stream, as they are logged.
void log_stderr_chunk(std::string_view chunk) {
    std::string text = support::to_valid_utf8(chunk);
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        std::string_view line(text.data() + from, end - from);
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        log()->info("[audiotee] {}", line);
        from = end + 1;
    }
}

asio::awaitable<void> log_system_audio_stderr(std::shared_ptr<asio::posix::stream_descriptor> err) {
    std::array<char, k_stderr_read_size> buffer{};
    for (;;) {
        auto [ec, n] = co_await err->async_read_some(asio::buffer(buffer), use_tuple);
        if (ec || n == 0) co_return;
        log_stderr_chunk(std::string_view(buffer.data(), n));
    }
}

enum class Next { read_on, stop };

Next handle_chunk(AudioRoute& target, std::string_view chunk, SampleJoiner& joiner) {
    switch (target.deliver(chunk, joiner.level_of(chunk))) {
    case Delivery::ended:
        log()->warn("audiotee: chunk ignoré, session is_active=false");
        return Next::stop;
    case Delivery::unconnected:
        log()->warn("audiotee: chunk ignoré, pas de ws_sender");
        return Next::read_on;
    case Delivery::send_failed:
        log()->warn("audiotee: échec d'envoi sur le WebSocket");
        return Next::stop;
    case Delivery::held:
    case Delivery::sent:
        break;
    }
    return Next::read_on;
}

// The block being gathered, shared by the reader and the timer that sends it
// once it has waited its period; both run on the reader's strand.
struct PendingBlock {
    explicit PendingBlock(const asio::any_io_executor& executor) : timer(executor) { bytes.reserve(k_block_bytes + k_read_size); }
    std::string bytes;
    SampleJoiner joiner;
    asio::steady_timer timer;
    std::uint64_t generation = 0;  // of the timer armed for the current block
    bool stopped = false;          // a delivery said the reading is over
    bool done = false;             // the reader has ended
};

// Hands the block on; a throw means a poisoned record: nothing more can be delivered.
Next deliver_block(AudioRoute& target, PendingBlock& pending) {
    if (pending.bytes.empty()) return pending.stopped ? Next::stop : Next::read_on;
    ++pending.generation;
    pending.timer.cancel();
    Next next = Next::stop;
    try {
        next = handle_chunk(target, pending.bytes, pending.joiner);
    } catch (const std::exception& e) {
        log()->warn("audiotee: {}", e.what());
    }
    pending.bytes.clear();
    if (next == Next::stop) pending.stopped = true;
    return next;
}

asio::awaitable<void> system_audio_reader(App& app, Target target, std::shared_ptr<asio::posix::stream_descriptor> out) {
    std::array<char, k_read_size> buffer{};
    const auto executor = co_await asio::this_coro::executor;
    auto pending = std::make_shared<PendingBlock>(executor);

    // Warns once when the first audio is late; the read itself goes on.
    struct Watch {
        bool first_read_done = false;
    };
    auto watch = std::make_shared<Watch>();
    asio::steady_timer watchdog(executor, k_first_audio_limit);
    watchdog.async_wait([&app, target, watch](boost::system::error_code ec) {
        if (ec || watch->first_read_done) return;
        log()->warn("audiotee: aucun audio reçu après 5s — capture système probablement bloquée "
                    "(permission \"Screen & System Audio Recording\" refusée ?)");
        if (!capture_is_audio_check(*target)) app.emit("realtime:system-audio-no-signal");
    });

    for (;;) {
        auto [ec, n] = co_await out->async_read_some(asio::buffer(buffer), use_tuple);
        if (!watch->first_read_done) {
            watch->first_read_done = true;
            watchdog.cancel();
        }
        if (pending->stopped) break;
        if (ec || n == 0) {
            // What was read before the end still goes out.
            if (deliver_block(*target, *pending) == Next::read_on) on_system_audio_capture_died(*target);
            break;
        }
        if (pending->bytes.empty()) {
            // The first bytes of a block: it goes out at the latest after its period.
            const std::uint64_t generation = ++pending->generation;
            pending->timer.expires_after(k_block_period);
            pending->timer.async_wait([pending, target, generation](boost::system::error_code e) {
                if (e || pending->done || pending->generation != generation) return;
                deliver_block(*target, *pending);
            });
        }
        pending->bytes.append(buffer.data(), n);
        if (pending->bytes.size() >= k_block_bytes && deliver_block(*target, *pending) == Next::stop) break;
    }
    pending->done = true;
    pending->timer.cancel();
    log()->info("audiotee: boucle de lecture stdout terminée");
    mark_capture_ended(*target);
}

}  // namespace

std::optional<double> SampleJoiner::level_of(std::string_view chunk) {
    if (!m_carry) {
        m_carry = chunk.size() % 2 == 1 ? std::optional<char>(chunk.back()) : std::nullopt;
        const std::string_view whole = chunk.substr(0, chunk.size() - chunk.size() % 2);
        if (whole.empty()) return std::nullopt;
        return pcm16_level(whole);
    }
    m_joined.assign(1, *m_carry);
    m_joined.append(chunk);
    m_carry = m_joined.size() % 2 == 1 ? std::optional<char>(m_joined.back()) : std::nullopt;
    const std::string_view whole(m_joined.data(), m_joined.size() - m_joined.size() % 2);
    if (whole.empty()) return std::nullopt;
    return pcm16_level(whole);
}

void on_system_audio_capture_died(AudioRoute& target) {
    end_lost_capture(target, "audiotee: capture système terminée de façon inattendue pendant une session active",
                     "realtime:system-audio-capture-died");
}

std::optional<std::string> start_system_audio_process(App& app, const Target& target) {
    const std::filesystem::path program = app.paths().resources_dir / "native-bin" / "audiotee";
    std::error_code exists_error;
    if (app.paths().resources_dir.empty() || !std::filesystem::exists(program, exists_error))
        return "Impossible de localiser audiotee: " +
               (exists_error ? exists_error.message() : std::string("no such file: ") + program.string());

    std::shared_ptr<support::ChildProcess> child;
    try {
        child = support::ChildProcess::spawn({program, {"--sample-rate", "24000"}, true, true});
    } catch (const std::system_error& e) {
        return "Échec du lancement d'audiotee (" + program.string() + "): " + e.code().message();
    }
    // Whatever fails from here leaves no helper behind.
    auto give_up = [&child](std::string why) {
        child->kill();
        child->wait();
        return std::optional<std::string>(std::move(why));
    };
    const int out_fd = child->take_stdout();
    if (out_fd < 0) return give_up("audiotee: pas de stdout");
    auto executor = app.runtime().executor();
    auto out = std::make_shared<asio::posix::stream_descriptor>(executor, out_fd);
    const int err_fd = child->take_stderr();
    std::shared_ptr<asio::posix::stream_descriptor> err;
    if (err_fd >= 0) err = std::make_shared<asio::posix::stream_descriptor>(executor, err_fd);

    try {
        target->keep_helper(child);
    } catch (const std::exception& e) {
        return give_up(e.what());
    }
    if (err) asio::co_spawn(executor, log_system_audio_stderr(err), asio::detached);
    // The reader and its block's timer share a strand.
    asio::co_spawn(asio::make_strand(executor), system_audio_reader(app, target, out), asio::detached);
    return std::nullopt;
}

}  // namespace vorn::capture
