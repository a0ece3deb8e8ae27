#include "app/dispatcher.hpp"

#include "core/app.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

#include <nlohmann/json.hpp>

namespace vorn {
namespace {

static_assert(k_text_answer_room == shell::k_ok_front.size(), "a listing's room fits the envelope's front exactly");

shell::CommandResult failure_of(std::exception_ptr error, std::string_view command) {
    try {
        std::rethrow_exception(error);
    } catch (const nlohmann::json::exception&) {
        // A JSON value that did not fit a body's reading or writing; the
        // library's own texts quote the value.
        return shell::CommandResult::failure("command " + std::string(command) + " could not read or write a JSON value");
    } catch (const std::exception& e) {
        return shell::CommandResult::failure(e.what());
    } catch (...) {
        return shell::CommandResult::failure("unknown error");
    }
}

}  // namespace

bool Dispatcher::dispatch(shell::Invocation call, shell::Responder& respond) {
    const CommandTable::Entry* entry = m_table.find(call.command);
    if (entry == nullptr) return false;
    const CommandSpec& spec = *entry->spec;

    if (entry->text) {
        // A listing can take seconds over a big store: it runs on the blocking
        // pool and answers from there, so the calls behind it are not held up.
        auto job = [&app = m_app, entry, call = std::move(call), respond = std::move(respond)]() mutable {
            const CommandSpec& spec = *entry->spec;
            shell::CommandResult result;
            try {
                CommandCall command{app, std::move(call.window), decode_args(spec, call.args, call.bytes_payload)};
                for (auto state : spec.states) app.states().require(state);
                TextAnswer answer = entry->text(command);
                result = shell::CommandResult::success_text(std::move(answer.text), answer.room);
            } catch (...) {
                result = failure_of(std::current_exception(), spec.name);
            }
            respond(std::move(result));
        };
        m_app.runtime().post_blocking(std::move(job));
        return true;
    }

    if (spec.kind != CommandKind::async) {
        try {
            CommandCall command{m_app, std::move(call.window), decode_args(spec, call.args, call.bytes_payload)};
            for (auto state : spec.states) m_app.states().require(state);
            if (!entry->sync) throw CommandError(std::string(spec.name) + " is not available yet");
            respond(shell::CommandResult::success(entry->sync(command)));
        } catch (...) {
            respond(failure_of(std::current_exception(), spec.name));
        }
        return true;
    }

    // The task owns the call: decoding, the state lookups and the body all run on the runtime.
    auto task = [](App& app, const CommandTable::Entry* entry, shell::Invocation call, shell::Responder respond,
                   [[maybe_unused]] support::Runtime::Pending pending) -> boost::asio::awaitable<void> {
        const CommandSpec& spec = *entry->spec;
        shell::CommandResult result;
        try {
            CommandCall command{app, std::move(call.window), decode_args(spec, call.args, call.bytes_payload)};
            for (auto state : spec.states) app.states().require(state);
            if (!entry->async) throw CommandError(std::string(spec.name) + " is not available yet");
            result = shell::CommandResult::success(co_await entry->async(command));
        } catch (...) {
            result = failure_of(std::current_exception(), spec.name);
        }
        respond(std::move(result));
    };
    m_app.runtime().spawn(task(m_app, entry, std::move(call), std::move(respond), m_app.runtime().pending()));
    return true;
}

}  // namespace vorn
