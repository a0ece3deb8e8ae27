#include "realtime/connection/session.hpp"

#include "account/backend.hpp"
#include "account/session_user.hpp"
#include "core/app.hpp"
#include "core/command_table.hpp"
#include "capture/audio_check.hpp"
#include "capture/mic_capture.hpp"
#include "capture/system_audio.hpp"
#include "config/build_settings.hpp"
#include "documents/resume_db.hpp"
#include "realtime/context/answer_instructions.hpp"
#include "realtime/context/context_sources.hpp"
#include "realtime/context/listen_context_store.hpp"
#include "realtime/connection/credential_mint.hpp"
#include "realtime/answers/end_of_turn.hpp"
#include "realtime/answers/scheduler.hpp"
#include "realtime/connection/server_events.hpp"
#include "realtime/connection/session_audio.hpp"
#include "realtime/connection/session_stop.hpp"
#include "realtime/context/session_update.hpp"
#include "realtime/connection/transport.hpp"
#include "core/command_error.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "support/websocket.hpp"
#include "usage_outbox/outbox_store.hpp"
#include "usage_outbox/usage_outbox.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdlib>
#include <future>

namespace vorn::realtime {
namespace {

namespace ws = support::websocket;
using Clock = std::chrono::steady_clock;

auto log() { return support::logger("vorn::realtime"); }

long long elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

const char* mode_label(const std::optional<ListenContext>& context) {
    if (!context || !context->mode || *context->mode == "free") return "free";
    if (*context->mode == "meeting") return "meeting";
    if (*context->mode == "interview") return "interview";
    return "other";
}

std::shared_ptr<RealtimeState> session_record(App& app) {
    auto record = app.states().weak<RealtimeState>().lock();
    if (!record) throw CommandError("RealtimeState is not registered");
    return record;
}

constexpr const char* k_start_stopped = "Session start cancelled: the session was stopped";

// A stop does not wait for a start in flight (it takes no start lock): it
// cancels the start's requests, and the start checks after each of its waits
// whether a stop came meanwhile, and ends.
struct StartCancellation {
    explicit StartCancellation(RealtimeState& watched) : record(watched) {}
    RealtimeState& record;
    std::uint64_t seen = record.stops.load();
    std::shared_ptr<support::http::CancelToken> request_cancel = listed();

    StartCancellation(const StartCancellation&) = delete;
    StartCancellation& operator=(const StartCancellation&) = delete;
    ~StartCancellation() {
        try {
            record.starting.with([&](auto& list) {
                std::erase_if(list, [&](const auto& weak) {
                    auto held = weak.lock();
                    return !held || held == request_cancel;
                });
            });
        } catch (const std::exception&) {
        }
    }
    bool stopped() const { return record.stops.load() != seen; }
    void check() const {
        if (stopped()) throw CommandError(k_start_stopped);
    }

private:
    // Listed after `seen` is read: a stop before the listing is seen by the
    // next check, one after it cancels the requests.
    std::shared_ptr<support::http::CancelToken> listed() {
        auto listed_token = std::make_shared<support::http::CancelToken>();
        record.starting.with([&](auto& list) { list.push_back(listed_token); });
        return listed_token;
    }
};

// A reservation the start made and no session used: its usage is settled at
// zero, as a stop settles a live session's.
boost::asio::awaitable<void> settle_unused_reservation(App& app, std::optional<std::string> reservation) {
    if (!reservation) co_return;
    auto report = [&app, reservation = std::move(*reservation)] {
        usage_outbox::record_usage_total(app.state<usage_outbox::UsageOutbox>(), account::resolve_api_base_url(),
                                         reservation, 0);
        return true;
    };
    try {
        co_await app.runtime().run_blocking(std::move(report));
    } catch (const std::exception& e) {
        log()->warn("[realtime] Échec du reporting d'usage réel: {}", e.what());
    }
}

// What the start has gathered for the session: the record takes it when the
// session goes live.
struct SessionSettings {
    std::string token;
    std::optional<ListenContext> context;
    std::optional<std::string> documents;
    std::string instructions;
    std::vector<std::string> languages;
};

// The session and an audio check never hold the devices at once: a running
// check ends first.
boost::asio::awaitable<void> end_audio_check(App& app) {
    if (auto error = co_await capture::cancel_audio_check(app)) throw CommandError(*error);
}

void refuse_second_session(RealtimeState& record) {
    if (record.session.with([](RealtimeSession& s) { return s.active; })) throw CommandError("Session already active");
}

// The context the windows stored last, for a start given none.
std::optional<ListenContext> stored_listen_context(App& app) {
    return app.state<ListenContextStore>().stored.with([](std::optional<ListenContext>& c) { return c; });
}

// The documents' text, read when the context asks for it.
boost::asio::awaitable<std::optional<std::string>> read_context_documents(
    App& app, std::optional<ListenContext> context, const StartCancellation& cancellation) {
    if (!uses_document_context(context)) co_return std::nullopt;
    auto read = [&app] { return load_context_documents(app.state<documents::ResumeDb>()); };
    std::optional<std::string> documents = co_await app.runtime().run_blocking(std::move(read));
    cancellation.check();
    co_return documents;
}

// The account service's user for the token; a stop during the check wins
// over its failure.
boost::asio::awaitable<nlohmann::json> check_token(App& app, std::string token, const char* mode,
                                                   const StartCancellation& cancellation) {
    log()->info("[realtime][start] stage=auth outcome=started mode={} version={}", mode, config::k_app_version);
    const auto auth_started = Clock::now();
    nlohmann::json user;
    try {
        user = co_await account::fetch_session_user(app.runtime(), std::move(token), cancellation.request_cancel);
    } catch (const std::exception&) {
        log()->warn("[realtime][start] stage=auth outcome=failed elapsed_ms={}", elapsed_ms(auth_started));
        cancellation.check();
        throw;
    }
    log()->info("[realtime][start] stage=auth outcome=ready elapsed_ms={}", elapsed_ms(auth_started));
    cancellation.check();
    co_return user;
}

// The id the session's usage is reserved under.
std::string usage_owner(const nlohmann::json& user) {
    const auto id = user.is_object() ? user.find("id") : user.end();
    if (!user.is_object() || id == user.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
        throw CommandError("Missing authenticated usage owner");
    return id->get<std::string>();
}

// The provider's credential for the session's instructions; a stop during the
// mint wins over its failure.
boost::asio::awaitable<RealtimeCredential> mint_session_credential(App& app, std::string token,
                                                                   std::string instructions,
                                                                   const StartCancellation& cancellation) {
    std::optional<std::string> mint_instructions = std::move(instructions);
    std::optional<std::string> no_purpose;
    RealtimeCredential credential;
    try {
        credential = co_await mint_realtime_session(app.runtime(), std::move(token), std::move(mint_instructions),
                                                    std::move(no_purpose), cancellation.request_cancel);
    } catch (const std::exception&) {
        cancellation.check();
        throw;
    }
    log()->info("[realtime][usage] Session mint — reservationId reçu: {}",
                credential.reservation_id ? "Some(\"" + *credential.reservation_id + "\")" : std::string("None"));
    co_return credential;
}

// The credential's reservation, kept in the usage outbox under its owner.
boost::asio::awaitable<void> reserve_session_usage(App& app, std::string owner,
                                                   std::optional<std::string> reservation_id) {
    if (!reservation_id) co_return;
    auto reserve = [&app, &owner, reservation = *reservation_id] {
        usage_outbox::reserve_usage(app.state<usage_outbox::UsageOutbox>(), account::resolve_api_base_url(), owner,
                                    reservation);
        return true;
    };
    co_await app.runtime().run_blocking(std::move(reserve));
}

// The stopped start leaves nothing behind: its socket aborted, its
// reservation settled at zero.
boost::asio::awaitable<void> undo_stopped_start(App& app, std::shared_ptr<ws::Connection> socket,
                                                std::optional<std::string> reservation_id) {
    if (socket) socket->abort();
    co_await settle_unused_reservation(app, std::move(reservation_id));
}

// The provider's realtime endpoint, reached with the credential's secret.
boost::asio::awaitable<std::shared_ptr<ws::Connection>> connect_to_provider(App& app, std::string client_secret) {
    ws::Headers headers = {{"Authorization", "Bearer " + client_secret}};
    log()->info("[realtime][start] stage=websocket outcome=connecting");
    const auto connect_started = Clock::now();
    std::shared_ptr<ws::Connection> socket;
    try {
        const std::string url = realtime_url();
        auto connecting = ws::Connection::connect(app.runtime().executor(), url, std::move(headers));
        socket = co_await std::move(connecting);
    } catch (const ws::InvalidHeaderValue& e) {
        throw CommandError(e.what());
    } catch (const std::exception& e) {
        log()->warn("[realtime][start] stage=websocket outcome=failed elapsed_ms={}", elapsed_ms(connect_started));
        throw CommandError(std::string("websocket_connect_failed: ") + e.what());
    }
    log()->info("[realtime][start] stage=websocket outcome=connected elapsed_ms={}", elapsed_ms(connect_started));
    co_return socket;
}

// Puts the session record in its live state for this connection; false when a
// stop came first. A record that cannot be used aborts the socket.
bool go_live(RealtimeState& record, const StartCancellation& cancellation, const SessionSettings& settings,
             const RealtimeCredential& credential, const WriterSender& sender, ws::Connection& socket) {
    try {
        return record.session.with([&](RealtimeSession& s) {
            // Under the lock a stop takes too: either it came before (and this
            // start ends) or it finds the session live and stops it.
            if (cancellation.stopped()) return false;
            s.active = true;
            s.capture_failed = false;
            s.transcription_languages = settings.languages;
            s.writer = sender;
            s.token = settings.token;
            s.reservation_id = credential.reservation_id;
            s.session_total_tokens = 0;
            s.item_registry = {};
            s.live_transcript = {};
            s.turn_collector = {};
            s.turn_request_in_flight = false;
            s.requests = {};
            s.last_transcript_at.reset();
            s.transcript_final_since_delta = false;
            s.metrics = {};
            s.context_json = settings.context ? listen_context_text(*settings.context) : std::string("null");
            s.instructions = settings.instructions;
            s.document_context = settings.documents;
            s.max_output_tokens = max_output_tokens_for(settings.context);
            // A connection that ended by itself may have left an answer behind.
            s.answer_text.clear();
            s.current_question.reset();
            s.answer_started = s.response_in_flight = false;
            s.response_requested_at.reset();
            s.last_response_delta_at.reset();
            return true;
        });
    } catch (const std::exception&) {
        socket.abort();
        throw;
    }
}

// The provider's session configured; a refused send is left to the
// connection's own end.
void send_session_update(WriterSender& sender, const SessionSettings& settings) {
    try {
        sender.send_text(write_json(build_session_update(settings.instructions, settings.languages)));
    } catch (const std::exception&) {
    }
}

// The capture of the chosen source, feeding the session; a capture that does
// not start takes the session back out of its live state.
void start_session_capture(App& app, const std::shared_ptr<RealtimeState>& record, ws::Connection& socket,
                           const std::optional<std::string>& audio_source) {
    const bool system = audio_source && *audio_source == "system";
    const auto route = std::make_shared<SessionAudioRoute>(app, record);
    const auto capture_error =
        system ? capture::start_system_audio_process(app, route) : capture::start_mic_capture(app, route);
    if (!capture_error) return;
    if (system) {
        log()->error("Échec du démarrage d'audiotee (audio système): {}", *capture_error);
    } else {
        log()->error("Échec du démarrage de la capture micro native (PulseAudio): {}", *capture_error);
    }
    try {
        record->session.with([](RealtimeSession& s) {
            s.active = false;
            s.writer.reset();
        });
    } catch (const std::exception&) {
    }
    socket.abort();
    throw CommandError(system ? "system_audio_start_failed" : "mic_capture_start_failed");
}

// A stop may have come while the capture started (no lock is held across
// that start): what the capture left on the reset record is undone.
void end_if_stopped_during_capture(App& app, RealtimeState& record, const StartCancellation& cancellation,
                                   const WriterSender& sender, ws::Connection& socket) {
    std::shared_ptr<support::ChildProcess> late_helper;
    const bool still_live = record.session.with([&](RealtimeSession& s) {
        if (!cancellation.stopped() && s.is_current(sender)) return true;
        late_helper = std::exchange(s.system_audio_process, nullptr);
        if (late_helper && !late_helper->has_exited()) late_helper->kill();
        s = RealtimeSession{};
        return false;
    });
    if (still_live) return;
    socket.abort();
    if (late_helper)
        boost::asio::co_spawn(app.runtime().io(), wait_audio_helper_exit(app, late_helper), boost::asio::detached);
    // The stop found the session live and settled its reservation itself.
    throw CommandError(k_start_stopped);
}

// The connection's reader and writer, then the session's loops.
void start_session_tasks(App& app, const std::shared_ptr<RealtimeState>& record,
                         std::shared_ptr<ws::Connection> socket, std::shared_ptr<WriterChannel> channel,
                         const WriterSender& sender, const SessionSettings& settings) {
    start_realtime_connection(app, record, std::move(socket), std::move(channel), sender, settings.instructions,
                              &handle_realtime_server_event, &run_request_scheduler);
    app.emit("realtime:connected");
    start_promotion_loop(app, record, sender);
    start_end_of_turn_loop(app, record, sender);
}

}  // namespace

std::string realtime_origin() {
    const char* dev = std::getenv("VORN_REALTIME_URL_DEV");
    std::string origin = dev && *dev ? dev : k_realtime_origin;
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    return origin;
}

std::string realtime_url() { return realtime_origin() + "/v1/realtime?model=" + k_realtime_model; }

boost::asio::awaitable<void> start_realtime_session(App& app, std::string token, std::optional<ListenContext> context,
                                                    std::optional<std::string> audio_source) {
    auto record = session_record(app);
    const StartCancellation cancellation{*record};
    cancellation.check();
    auto& checks = app.state<capture::AudioCheckState>();
    co_await checks.start_lock.lock();
    support::AsyncLockGuard held(checks.start_lock);

    co_await end_audio_check(app);
    cancellation.check();
    refuse_second_session(*record);

    SessionSettings settings;
    settings.token = std::move(token);
    settings.context = context ? std::move(context) : stored_listen_context(app);
    settings.documents = co_await read_context_documents(app, settings.context, cancellation);
    settings.instructions = build_answer_instructions(settings.context, settings.documents);
    settings.languages = settings.context && settings.context->spoken_languages ? *settings.context->spoken_languages
                                                                                : std::vector<std::string>{};

    const std::string owner =
        usage_owner(co_await check_token(app, settings.token, mode_label(settings.context), cancellation));
    const RealtimeCredential credential =
        co_await mint_session_credential(app, settings.token, settings.instructions, cancellation);
    co_await reserve_session_usage(app, owner, credential.reservation_id);
    // From here on a start that ends leaves a reservation no session uses.
    if (cancellation.stopped()) {
        co_await undo_stopped_start(app, nullptr, credential.reservation_id);
        throw CommandError(k_start_stopped);
    }

    const std::shared_ptr<ws::Connection> socket = co_await connect_to_provider(app, credential.client_secret);
    if (cancellation.stopped()) {
        co_await undo_stopped_start(app, socket, credential.reservation_id);
        throw CommandError(k_start_stopped);
    }

    auto channel = std::make_shared<WriterChannel>();
    WriterSender sender(channel);
    if (!go_live(*record, cancellation, settings, credential, sender, *socket)) {
        co_await undo_stopped_start(app, socket, credential.reservation_id);
        throw CommandError(k_start_stopped);
    }
    send_session_update(sender, settings);

    start_session_capture(app, record, *socket, audio_source);
    end_if_stopped_during_capture(app, *record, cancellation, sender, *socket);
    start_session_tasks(app, record, socket, channel, sender, settings);
}

boost::asio::awaitable<void> stop_realtime_session(App& app) {
    auto record = session_record(app);
    struct Taken {
        std::optional<std::string> reservation;
        std::uint64_t total = 0;
        std::shared_ptr<support::ChildProcess> helper;
    };
    const Taken taken = record->session.with([&](RealtimeSession& s) {
        // A start still waiting sees this and ends (see StartCancellation).
        record->stops.fetch_add(1);
        record->starting.with([](auto& list) {
            for (const auto& weak : list)
                if (auto cancel = weak.lock()) cancel->cancel();
        });
        if (s.writer) {
            try {
                s.writer->send(ws::Message{ws::Kind::close, {}});
            } catch (const std::exception&) {
            }
        }
        auto helper = std::exchange(s.system_audio_process, nullptr);
        if (helper && !helper->has_exited()) helper->kill();
        const bool was_live = s.active;
        Taken t{std::exchange(s.reservation_id, std::nullopt), s.session_total_tokens, std::move(helper)};
        settle_session_requests(s.requests);
        emit_listen_requests(app, s.requests);
        s = RealtimeSession{};
        if (was_live) app.emit("realtime:disconnected");
        return t;
    });
    // The stop does not wait for the helper, but it is reaped.
    if (taken.helper)
        boost::asio::co_spawn(app.runtime().io(), wait_audio_helper_exit(app, taken.helper), boost::asio::detached);
    if (!taken.reservation) co_return;
    auto report = [&app, &taken] {
        usage_outbox::record_usage_total(app.state<usage_outbox::UsageOutbox>(), account::resolve_api_base_url(),
                                         *taken.reservation, taken.total);
        return true;
    };
    try {
        co_await app.runtime().run_blocking(std::move(report));
    } catch (const std::exception& e) {
        log()->warn("[realtime] Échec du reporting d'usage réel: {}", e.what());
    }
}

void stop_realtime_session_at_exit(App& app, std::chrono::milliseconds limit) {
    auto record = app.states().weak<RealtimeState>().lock();
    if (!record) return;
    bool live = false;
    try {
        live = record->session.with([](RealtimeSession& s) { return s.active || s.writer.has_value(); });
    } catch (const support::PoisonedLock&) {
        return;  // a broken record is skipped and the exit goes on
    }
    if (!live) return;
    auto done = boost::asio::co_spawn(app.runtime().io(), stop_realtime_session(app), boost::asio::use_future);
    try {
        if (done.wait_for(limit) == std::future_status::ready) {
            done.get();
        } else {
            log()->warn("[realtime] the listening session did not stop within {} ms at exit", limit.count());
        }
    } catch (const std::exception& e) {
        log()->warn("[realtime] stopping the listening session at exit failed: {}", e.what());
    }
}

void register_session_commands(CommandTable& table) {
    table.async("start_realtime_session", [](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        std::optional<ListenContext> context;
        if (call.args.has("context")) context = call.args.record("context", [](const nlohmann::json& v) { return read_listen_context(v); });
        co_await start_realtime_session(call.app, call.args.string("token"), std::move(context),
                                        call.args.optional<std::string>("audioSource"));
        co_return nullptr;
    });
    table.async("stop_realtime_session", [](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        co_await stop_realtime_session(call.app);
        co_return nullptr;
    });
}

}  // namespace vorn::realtime
