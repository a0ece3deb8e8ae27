/*
 * Binds command names to short bodies that take their arguments from the call and pass the work to
 * the feature that owns it. They are registered as sync bodies, which the dispatcher runs inside
 * the page's call on the main thread, so a slow body holds up the calls behind it. An exception
 * leaving a body becomes the page's failure answer.
 */
#include "app/inline_commands.hpp"

#include "app/sign_out.hpp"
#include "conversations/commands.hpp"
#include "conversations/conversations_db.hpp"
#include "core/app.hpp"
#include "core/command_table.hpp"
#include "documents/question_document_text.hpp"
#include "documents/resume_db.hpp"
#include "platform/platform.hpp"
#include "account/backend.hpp"
#include "usage_outbox/outbox_store.hpp"
#include "usage_outbox/usage_outbox.hpp"

namespace vorn::app {

void register_commands(CommandTable& table) {
    table.sync("quit", [](CommandCall& call) {
        call.app.platform().quit();
        return nlohmann::json();
    });
    table.sync("close_whats_new_window", [](CommandCall& call) {
        auto& windows = call.app.platform().windows();
        // A window that is already gone is not an error: the call still answers null, so repeating
        // it is harmless.
        if (windows.exists("whatsnew")) windows.close("whatsnew");
        return nlohmann::json();
    });
    table.sync("persist_conversation_message", [](CommandCall& call) {
        const auto message = call.args.record("message", conversations::read_new_conversation_message);
        return conversations::to_json(conversations::store_conversation_message(
            call.app.state<conversations::ConversationsDb>(), call.app,
            call.args.optional<std::string>("conversationId"), call.args.string("title"),
            call.args.string("conversationType"), message));
    });
    table.sync("sign_out", [](CommandCall& call) {
        // May throw after the token is already deleted, so a failure answer here does not prove
        // that the user is still signed in.
        sign_out(call.app);
        return CommandValue();
    });
    // The document text of a typed question, cut to the page's character budget.
    table.sync("get_ask_document_context", [](CommandCall& call) -> CommandValue {
        const std::uint64_t limit = call.args.count("maxCharacters");
        // An absent or null flag counts as true; a page must send false to leave the resume out.
        const bool include_resume = call.args.optional<bool>("includeResume").value_or(true);
        auto& store = call.app.state<documents::ResumeDb>();
        auto text = store.connection().with([&](SQLite::Database& db) {
            return documents::build_ask_document_context(documents::read_resume_and_attachments(db), limit,
                                                         include_resume);
        });
        // No text becomes JSON null, which the page can tell apart from a string.
        return text ? CommandValue(*text) : CommandValue(nullptr);
    });
    // The practice page's running token total of one reservation, which the
    // outbox only ever raises.
    table.sync("report_practice_voice_usage", [](CommandCall& call) {
        const std::string reservation = call.args.string("reservationId");
        const std::uint64_t total = call.args.count("totalTokens");
        // Passes a total, not an increment: reports of 500 and then 800 mean 800 tokens, not 1300.
        usage_outbox::record_usage_total(call.app.state<usage_outbox::UsageOutbox>(), account::resolve_api_base_url(),
                                         reservation, total);
        return CommandValue();
    });
}

}  // namespace vorn::app
