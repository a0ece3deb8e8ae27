/*
 * Ties the training commands' names to the functions that carry them out. Each command coroutine
 * reads `request` into its own record type, takes `token` as a string, and awaits the matching
 * function with the application's runtime. The argument names used here must agree with the rows
 * in command_list.
 */
#include "training/commands.hpp"

#include "core/app.hpp"
#include "core/command_table.hpp"
#include "training/company_research.hpp"
#include "training/practice_review.hpp"
#include "training/prep_sheet.hpp"
#include "training/training_turn.hpp"

namespace vorn::training {
namespace {

// The record is read as the bridge reads arguments, before the command's own
// checks: its faults are the bridge's argument error naming `request`.
boost::asio::awaitable<CommandValue> prep_sheet_command(CommandCall& call) {
    // The record stays in this coroutine's frame, so it lives until the awaited function has
    // finished; the token is handed over by move.
    const auto request = call.args.record("request", read_prep_sheet_request);
    std::string token = call.args.string("token");
    co_return co_await practice_prep_sheet(call.app.runtime(), request, std::move(token));
}

boost::asio::awaitable<CommandValue> review_command(CommandCall& call) {
    const auto request = call.args.record("request", read_practice_review_request);
    std::string token = call.args.string("token");
    co_return co_await practice_review(call.app.runtime(), request, std::move(token));
}

boost::asio::awaitable<CommandValue> training_turn_command(CommandCall& call) {
    const auto request = call.args.record("request", read_training_request);
    std::string token = call.args.string("token");
    co_return co_await training_turn(call.app.runtime(), request, std::move(token));
}

boost::asio::awaitable<CommandValue> research_company_command(CommandCall& call) {
    const auto request = call.args.record("request", read_company_research_request);
    std::string token = call.args.string("token");
    co_return co_await research_company(call.app.runtime(), request, std::move(token));
}

}  // namespace

// A new command needs an entry here and a row under the same name in command_list, which describes
// its arguments.
void register_commands(CommandTable& table) {
    table.async("practice_prep_sheet", prep_sheet_command);
    table.async("practice_review", review_command);
    table.async("training_turn", training_turn_command);
    table.async("research_company", research_company_command);
}

}  // namespace vorn::training
