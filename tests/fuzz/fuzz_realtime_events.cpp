// The realtime service's events on a live session, one JSON text a line, as
// the socket reader hands them over: a session with an answer being
// generated and a request waiting, then any sequence of events, known and
// unknown, well-formed or not. Nothing throws, nothing is left holding the
// record's lock, and the session stays readable afterwards.
#include "core/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "realtime/answers/listen_request.hpp"
#include "realtime/session_record/realtime_state.hpp"
#include "realtime/connection/server_events.hpp"
#include "realtime/session_record/writer_channel.hpp"
#include "realtime/context/listen_context_store.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"
#include "support/strict_json.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace vorn;
using namespace std::chrono_literals;

struct Live {
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{1, 1};
    App app{platform, events, runtime, AppPaths{}};
    realtime::RealtimeState* state = nullptr;
    std::size_t emitted = 0;

    Live() {
        spdlog::set_level(spdlog::level::off);
        state = &app.manage<realtime::RealtimeState>();
        app.manage<realtime::ListenContextStore>();
        events.set_observer([this](const std::string&, const nlohmann::ordered_json& payload, const auto&) {
            // What reaches a page is written as JSON text.
            (void)support::json_text(payload);
            ++emitted;
        });
    }
};

Live& live() {
    static Live instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Live& l = live();
    auto channel = std::make_shared<realtime::WriterChannel>();
    realtime::WriterSender sender(channel);
    l.state->session.with([&](realtime::RealtimeSession& s) {
        s = realtime::RealtimeSession{};
        s.writer = realtime::WriterSender(channel);
        s.active = true;
        s.context_json = "null";
        s.transcription_languages = {"en"};
        auto& request = realtime::add_listen_request(s.requests, realtime::new_listen_request("What is ACID?", ""));
        realtime::begin_request_generation(s.requests, request.id, "gen-1");
        realtime::add_listen_request(s.requests, realtime::new_listen_request("And BASE?", ""));
        s.current_question = "What is ACID?";
        s.response_in_flight = true;
        s.response_requested_at = std::chrono::steady_clock::now() - 40ms;
        s.requests.active_response_id = "resp_1";
    });

    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string line(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        realtime::handle_realtime_server_event(l.app, *l.state, sender, line, "Answer briefly.", {});
    }
    while (channel->try_pop()) {
    }
    l.platform.main_thread().run_pending();
    // The lock is free and the record whole.
    l.state->session.with([](realtime::RealtimeSession& s) {
        (void)support::json_text(nlohmann::json(s.answer_text));
        s = realtime::RealtimeSession{};
    });
    return 0;
}
