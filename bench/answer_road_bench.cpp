// The app's own latency on the end-of-turn road, against the local services
// in one run, and the server-event handler's cost per answer delta as the
// answer grows. Each figure is taken over several runs (5, or the count given
// as the first argument) and printed as its minimum and median.
//   turn:   the stand-in's end of the speech turn seen by the app -> the
//           question-detection request received, less the 700 ms settle rule
//           (what remains is the 200 ms loop cadence and the app's own work)
//   answer: the question-detection request received -> the first
//           "realtime:answer-chunk" emitted (the stand-in answers at once)
//   delta:  one "response.output_text.delta" handled, at 1k, 8k and 24k
//           UTF-16 units of answer, with the bytes emitted per answer (the
//           benchmark's own count of those bytes is left out of the time)
#include "core/app.hpp"
#include "app/command_specs.hpp"
#include "core/command_table.hpp"
#include "capture/audio_check_state.hpp"
#include "documents/resume_db.hpp"
#include "platform/headless/headless_platform.hpp"
#include "realtime/context/listen_context_store.hpp"
#include "realtime/answers/listen_request.hpp"
#include "realtime/session_record/realtime_state.hpp"
#include "realtime/connection/server_events.hpp"
#include "realtime/connection/session.hpp"
#include "services/realtime_stand_in.hpp"
#include "services/test_services.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"
#include "usage_outbox/usage_outbox.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace rt = vorn::realtime;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// "min X, median Y" of the values, with `digits` decimals.
std::string min_median(std::vector<double> values, int digits = 1) {
    if (values.empty()) return "no runs";
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    char text[96];
    std::snprintf(text, sizeof text, "min %.*f, median %.*f", digits, values.front(), digits, median);
    return text;
}

struct Road {
    std::filesystem::path dir;
    vorn::test_services::TestServices services;
    vorn::platform::headless::HeadlessPlatform platform;
    vorn::shell::EventBus events{platform};
    vorn::support::Runtime runtime{2, 4};
    std::unique_ptr<vorn::App> app;
    vorn::CommandTable table{vorn::command_specs()};

    std::mutex mutex;
    std::optional<Clock::time_point> final_seen, first_chunk;

    Road() {
        char pattern[] = "/tmp/vorn-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        app = std::make_unique<vorn::App>(platform, events, runtime, vorn::AppPaths{dir, dir});
        app->manage<rt::RealtimeState>();
        app->manage<rt::ListenContextStore>();
        app->manage<vorn::capture::AudioCheckState>();
        app->adopt(vorn::documents::open_resume_db(dir));
        app->adopt(vorn::usage_outbox::open_usage_outbox(dir));
        rt::register_session_commands(table);
        ::setenv("VORN_API_URL_DEV", services.base_url().c_str(), 1);
        ::setenv("VORN_REALTIME_URL_DEV", ("ws://" + services.base_url().substr(7)).c_str(), 1);
        services.script("POST", "/api/ai/openai/realtime-session",
                        vorn::test_services::Reply::json(
                            200, {{"session", {{"client_secret", {{"value", "bench-secret"}}}}}, {"reservationId", "r"}}));
        services.realtime().set_valid_secret("bench-secret");
        events.set_observer([this](const std::string& name, const auto&, const auto&) {
            std::lock_guard lock(mutex);
            if (name == "realtime:transcript-final" && !final_seen) final_seen = Clock::now();
            if (name == "realtime:answer-chunk" && !first_chunk) first_chunk = Clock::now();
        });
    }
    ~Road() {
        call("stop_realtime_session");
        std::this_thread::sleep_for(600ms);
        runtime.shutdown();
        events.set_observer({});
        std::filesystem::remove_all(dir);
    }
    std::string call(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
        const auto* entry = table.find(name);
        try {
            vorn::CommandCall command{*app, "listen", vorn::decode_args(*entry->spec, args, false)};
            return boost::asio::co_spawn(runtime.io(), entry->async(command), boost::asio::use_future).get().dump();
        } catch (const std::exception& e) {
            return std::string("err:") + e.what();
        }
    }

    // One spoken question through the whole road; the two latencies in ms.
    std::optional<std::pair<double, double>> one_turn() {
        vorn::test_services::RealtimeScript script = vorn::test_services::RealtimeScript::standard();
        script.turns = {{{"What is ACID?"}, "What is ACID?", false}};
        services.realtime().set_script(script);
        if (call("start_realtime_session", {{"token", "test-token"}, {"audioSource", "mic"}}) != "null") return std::nullopt;
        platform.audio_input().play(
            vorn::platform::headless::AudioStep::buffer(std::vector<float>(8193, 0.2f)));
        if (!services.wait_for_requests("/api/ai/openai/question-detection", 1, 10s)) return std::nullopt;
        const auto request_seen = Clock::now();
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex);
                if (first_chunk) break;
            }
            std::this_thread::sleep_for(1ms);
        }
        std::lock_guard lock(mutex);
        if (!final_seen || !first_chunk) return std::nullopt;
        // The turn's events come back to back, so its final text stands for speech stopped.
        const double turn = ms(request_seen - *final_seen) - 700.0;
        return std::make_pair(turn, ms(*first_chunk - request_seen));
    }
};

struct Growth {
    std::vector<double> us_per_delta;  // at each mark
    std::size_t units = 0, bytes = 0;
};

// One answer grown delta by delta to 24k units.
Growth answer_growth() {
    vorn::platform::headless::HeadlessPlatform platform;
    vorn::shell::EventBus events{platform};
    vorn::support::Runtime runtime{1, 1};
    vorn::App app{platform, events, runtime, vorn::AppPaths{}};
    auto state = std::make_shared<rt::RealtimeState>();
    auto channel = std::make_shared<rt::WriterChannel>();
    rt::WriterSender sender(channel);
    std::atomic<std::size_t> bytes{0};
    // The observer runs inside the handler, on this thread: the time of its
    // own dump is taken off each delta's.
    Clock::duration counting{};
    events.set_observer([&](const std::string& name, const nlohmann::ordered_json& payload, const auto&) {
        const auto t0 = Clock::now();
        if (name == "realtime:answer-chunk") bytes += payload.dump().size();
        counting += Clock::now() - t0;
    });
    state->session.with([&](rt::RealtimeSession& s) {
        s.active = true;
        s.writer = sender;
        auto& request = rt::add_listen_request(s.requests, rt::new_listen_request("What is ACID?", ""));
        rt::begin_request_generation(s.requests, request.id, "gen-1");
        s.current_question = "What is ACID?";
        s.response_in_flight = true;
        s.requests.active_response_id = "resp_1";
    });
    const std::string piece(100, 'a');  // 100 UTF-16 units per delta
    const std::string delta =
        nlohmann::json{{"type", "response.output_text.delta"}, {"response_id", "resp_1"}, {"delta", piece}}.dump();
    Growth growth;
    std::size_t units = 0;
    for (const std::size_t mark : {1000u, 8000u, 24000u}) {
        Clock::duration spent{};
        std::size_t n = 0;
        while (units < mark) {
            const auto counted = counting;
            const auto t0 = Clock::now();
            rt::handle_realtime_server_event(app, *state, sender, delta, "", {});
            const auto dt = Clock::now() - t0 - (counting - counted);
            units += piece.size();
            // The last tenth before the mark: the cost at that answer length.
            if (units > mark - mark / 10) {
                spent += dt;
                ++n;
            }
        }
        growth.us_per_delta.push_back(ms(spent) * 1000.0 / static_cast<double>(n));
    }
    growth.units = units;
    growth.bytes = bytes.load();
    while (channel->try_pop()) {
    }
    runtime.shutdown();
    events.set_observer({});
    return growth;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> turns, answers;
    for (int i = 0; i < runs; ++i) {
        Road road;  // each run its own services and app
        if (auto figures = road.one_turn()) {
            turns.push_back(figures->first);
            answers.push_back(figures->second);
        }
    }
    if (turns.empty()) {
        std::printf("turn: the road did not complete\n");
        return 1;
    }
    std::printf("turn: speech stopped -> question-detection request: 700 ms rule + %s ms over %zu runs "
                "(the 200 ms loop cadence and the app's own work)\n",
                min_median(turns).c_str(), turns.size());
    std::printf("answer: question-detection request -> first realtime:answer-chunk: %s ms over %zu runs\n",
                min_median(answers).c_str(), answers.size());
    if (turns.size() < static_cast<std::size_t>(runs))
        std::printf("turn: %zu of %d runs did not complete\n", static_cast<std::size_t>(runs) - turns.size(), runs);

    const std::size_t marks[] = {1000, 8000, 24000};
    std::vector<std::vector<double>> per_mark(std::size(marks));
    Growth last;
    for (int i = 0; i < runs; ++i) {
        last = answer_growth();
        for (std::size_t m = 0; m < std::size(marks); ++m) per_mark[m].push_back(last.us_per_delta[m]);
    }
    for (std::size_t m = 0; m < std::size(marks); ++m)
        std::printf("delta at %5zu units: %s us per delta over %d runs\n", marks[m], min_median(per_mark[m]).c_str(),
                    runs);
    std::printf("bytes emitted for a %zu-unit answer: %zu (%.1f per answer unit)\n", last.units, last.bytes,
                static_cast<double>(last.bytes) / static_cast<double>(last.units));
    return 0;
}
