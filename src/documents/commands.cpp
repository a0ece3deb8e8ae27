#include "documents/commands.hpp"

#include "app/app.hpp"
#include "app/command_table.hpp"
#include "documents/context_documents.hpp"
#include "documents/document_store.hpp"
#include "documents/resume_db.hpp"

namespace vorn::documents {
namespace {

ResumeDb& store_of(CommandCall& call) { return call.app.state<ResumeDb>(); }

}  // namespace

void register_commands(CommandTable& table) {
    table.sync("get_resume_status", [](CommandCall& call) { return resume_status(store_of(call)); });
    table.sync("get_resume_context", [](CommandCall& call) -> CommandValue {
        auto text = load_context_documents(store_of(call));
        return text ? CommandValue(*text) : CommandValue(nullptr);
    });
    table.sync("clear_resume", [](CommandCall& call) {
        clear_resume(store_of(call));
        return CommandValue(nullptr);
    });
    table.sync("get_context_attachments", [](CommandCall& call) { return context_attachments(store_of(call)); });
    table.sync("clear_context_attachment", [](CommandCall& call) {
        clear_context_attachment(store_of(call), call.args.integer("attachmentId"));
        return CommandValue(nullptr);
    });
}

}  // namespace vorn::documents
