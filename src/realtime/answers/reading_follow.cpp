/*
 * Answers the reading-follow commands and ends a running session, either by command or at exit.
 * The slot in ReadingFollowState is the shared state: a stop first takes the session out under the
 * slot's lock, then waits for its task with the lock released. Both stop paths end in
 * stop_reading_follow_session, one awaiting it and the other blocking on it.
 */
#include "realtime/answers/reading_follow.hpp"

#include "core/app.hpp"
#include "core/command_error.hpp"
#include "core/command_table.hpp"
#include "realtime/answers/reading_follow_state.hpp"
#include "support/guarded.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "support/strict_json.hpp"

#include <boost/asio/use_future.hpp>

namespace vorn::realtime {
namespace {

namespace asio = boost::asio;

auto log() { return support::logger("vorn::realtime"); }

}  // namespace

// The constructor is private, which rules out make_shared, hence the plain new. The id is set
// before the task starts, as the task may run at once on the runtime. Putting the session into the
// slot is left to the caller.
std::shared_ptr<ReadingFollowSession> ReadingFollowSession::start(support::Runtime& runtime, std::string follow_id,
                                                                  Task task) {
    std::shared_ptr<ReadingFollowSession> session(new ReadingFollowSession());
    session->m_follow_id = std::move(follow_id);
    session->m_task = support::StoppableTask::start(runtime, std::move(task));
    return session;
}

// Takes the pointer by value so that the session lives in the coroutine for as long as the wait
// lasts, even after the slot has let go of it.
boost::asio::awaitable<void> stop_reading_follow_session(std::shared_ptr<ReadingFollowSession> session,
                                                         std::chrono::milliseconds limit) {
    // How the task ended does not matter to anyone: only that it did.
    const support::StoppableTask::Ending ending = co_await support::StoppableTask::stop(session->m_task, limit);
    if (!ending.in_time) log()->warn("reading-follow session did not stop within {} ms; it was cancelled", limit.count());
}

namespace {

// The modes a follow can run in; the bridge refuses any other before the body.
void check_mode(const CommandCall& call) {
    const auto mode = call.args.optional<std::string>("mode");
    // A missing mode is accepted.
    if (!mode || *mode == "cues" || *mode == "words") return;
    throw CommandError(call.args.invalid_args("mode", "unknown variant `" + support::quote_limited(*mode) + "`, expected `cues` or `words`"));
}

// The cues are a list of texts.
void check_cues(const CommandCall& call) {
    for (const auto& cue : call.args.json("cues")) {
        if (!cue.is_string())
            throw CommandError(
                call.args.invalid_args("cues", "invalid type: " + support::describe_json(cue) + ", expected a string"));
    }
}

CommandValue start_reading_follow(CommandCall& call) {
    (void)call.args.string("followId");
    (void)call.args.string("requestId");
    (void)call.args.string("language");
    // Cues are checked before the mode, so a call with the cue 5 and the mode "x" is refused for
    // its cue.
    check_cues(call);
    check_mode(call);
    // The feature does not exist here: nothing is ever started.
    throw CommandError(k_reading_follow_unavailable);
}

boost::asio::awaitable<CommandValue> stop_reading_follow(CommandCall& call) {
    const std::string id = call.args.string("followId");
    // Out of the slot before the wait, so a second stop meanwhile finds nothing.
    std::shared_ptr<ReadingFollowSession> session;
    try {
        session = call.app.state<ReadingFollowState>().slot.with([&](std::shared_ptr<ReadingFollowSession>& active) {
            std::shared_ptr<ReadingFollowSession> taken;
            // A session with another id stays in the slot, and the command still succeeds with
            // null.
            if (active && active->follow_id() == id) taken.swap(active);
            return taken;
        });
    } catch (const support::PoisonedLock&) {
        throw CommandError(k_reading_follow_unavailable);
    }
    if (session) co_await stop_reading_follow_session(std::move(session));
    co_return nullptr;
}

}  // namespace

// Takes the session whatever its id, unlike the command.
void stop_reading_follow_at_exit(App& app, std::chrono::milliseconds limit) {
    std::shared_ptr<ReadingFollowSession> session;
    try {
        session = app.state<ReadingFollowState>().slot.with(
            [](std::shared_ptr<ReadingFollowSession>& active) { return std::exchange(active, nullptr); });
    } catch (const support::PoisonedLock&) {
        return;  // a broken slot is skipped and the exit goes on
    }
    if (!session) return;
    try {
        // Blocks the calling thread until the coroutine has finished on the runtime, so this must
        // not be called from the only thread that runs it. An exception from the coroutine comes
        // out of get() and is logged below.
        asio::co_spawn(app.runtime().io(), stop_reading_follow_session(std::move(session), limit), asio::use_future)
            .get();
    } catch (const std::exception& e) {
        log()->warn("reading-follow stop at exit failed: {}", e.what());
    }
}

void register_reading_follow_commands(CommandTable& table) {
    table.sync("reading_follow_available", [](CommandCall& call) {
        (void)call.args.string("language");
        return CommandValue(false);
    });
    // Starting only checks and refuses, so it can be synchronous; stopping awaits a task and needs
    // the async form.
    table.sync("start_reading_follow", start_reading_follow);
    table.async("stop_reading_follow", stop_reading_follow);
}

}  // namespace vorn::realtime
