#pragma once

#include "realtime/session_record/realtime_state.hpp"
#include "realtime/session_record/writer_channel.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <variant>

namespace vorn {
class App;
class CommandTable;
}  // namespace vorn

namespace vorn::realtime {

// How often the promotion loop looks at the request queue, and how long an
// answer may go without streamed text before it counts as stalled.
inline constexpr std::chrono::milliseconds k_promotion_cadence{250};
inline constexpr std::chrono::milliseconds k_answer_stall_limit{60'000};
// A sent "response.create" blocks the next one for this long, even without a
// generation running.
inline constexpr std::chrono::seconds k_response_request_hold{15};
inline constexpr double k_scheduled_priority = 0.85;

// A question handed over to the realtime service for an answer.
struct PromotedQuestion {
    std::string question;
    double priority = k_scheduled_priority;
};
// The promoted question, or why nothing was sent: "answer_streaming",
// "response_in_flight", "sender_missing" or "sender_closed".
using StartOutcome = std::variant<PromotedQuestion, std::string>;

// The "response.create" message for `question`, answered for `target`: compact
// JSON, object keys in ascending order.
std::string build_response_create(const RealtimeSession& session, const ListenRequest& target,
                                  const std::string& question, const std::string& generation_id);

// Sends the answer request for the queued request and begins its generation,
// unless a guard refuses. With the record's lock held.
StartOutcome start_answer_response(RealtimeSession& session, const std::string& question, Instant now);

// One scheduler run, with the record's lock held: cancels a stalled answer,
// then starts the queued request when the guards allow.
void promote_listen_requests(App& app, RealtimeSession& session, Instant now = std::chrono::steady_clock::now(),
                             std::chrono::milliseconds stall_limit = k_answer_stall_limit);

// "realtime:question-promoted" with {question, priority}; a priority that is
// not finite is written as null.
void emit_question_promoted(App& app, const std::string& question, double priority);

// The promotion loop of one connection: a scheduler run every `cadence`, the
// first one `cadence` after the start. It ends once the record's writer is
// gone or is another connection's, or its lock is poisoned.
boost::asio::awaitable<void> run_promotion_tick(App& app, std::shared_ptr<RealtimeState> state, WriterSender sender,
                                                std::chrono::milliseconds cadence = k_promotion_cadence,
                                                std::chrono::milliseconds stall_limit = k_answer_stall_limit);
// Spawns the promotion loop on the app's runtime.
void start_promotion_loop(App& app, std::shared_ptr<RealtimeState> state, WriterSender sender,
                          std::chrono::milliseconds cadence = k_promotion_cadence,
                          std::chrono::milliseconds stall_limit = k_answer_stall_limit);

// One scheduler run at this moment with the usual stall limit: what every
// finished response of a connection runs.
void run_request_scheduler(App& app, RealtimeSession& session);

// `promote_listen_request` and `follow_up_listen_request`.
void register_scheduler_commands(CommandTable& table);

}  // namespace vorn::realtime
