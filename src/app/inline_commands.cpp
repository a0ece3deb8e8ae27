#include "app/inline_commands.hpp"

#include "app/app.hpp"
#include "app/command_table.hpp"
#include "documents/ask_context.hpp"
#include "documents/resume_db.hpp"
#include "platform/platform.hpp"

namespace vorn::app {

void register_commands(CommandTable& table) {
    table.sync("quit", [](CommandCall& call) {
        call.app.platform().quit();
        return nlohmann::json();
    });
    table.sync("close_whats_new_window", [](CommandCall& call) {
        auto& windows = call.app.platform().windows();
        if (windows.exists("whatsnew")) windows.close("whatsnew");
        return nlohmann::json();
    });
    // The document text of a typed question, cut to the page's character budget.
    table.sync("get_ask_document_context", [](CommandCall& call) -> CommandValue {
        const std::uint64_t limit = call.args.count("maxCharacters");
        const bool include_resume = call.args.optional<bool>("includeResume").value_or(true);
        auto& store = call.app.state<documents::ResumeDb>();
        auto text = store.connection().with([&](SQLite::Database& db) {
            return documents::build_ask_document_context(documents::read_resume_and_attachments(db), limit,
                                                         include_resume);
        });
        return text ? CommandValue(*text) : CommandValue(nullptr);
    });
}

}  // namespace vorn::app
