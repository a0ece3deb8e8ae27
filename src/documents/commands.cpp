/*
 * Binds the document command names to handlers that take the shared ResumeDb from the app's state
 * and pass it to the store, import and summary functions. The sync commands answer straight from
 * the store, while the uploads and the summary are coroutines. An upload finishes its import
 * before it touches the store, so an import that throws writes nothing here.
 */
#include "documents/commands.hpp"

#include "core/app.hpp"
#include "core/command_table.hpp"
#include "documents/context_documents.hpp"
#include "documents/document_import.hpp"
#include "documents/document_store.hpp"
#include "documents/resume_db.hpp"
#include "documents/context_summary_request.hpp"

namespace vorn::documents {
namespace {

ResumeDb& store_of(CommandCall& call) { return call.app.state<ResumeDb>(); }

// The import runs without the store's lock; only the write takes it.
boost::asio::awaitable<CommandValue> upload_resume(CommandCall& call) {
    // An absent or null token arrives as an empty optional; filePath is required.
    const ImportedDocument document = co_await import_document_text(
        call.app, call.args.string("filePath"), call.args.optional<std::string>("token"));
    co_return store_resume(store_of(call), document);
}

boost::asio::awaitable<CommandValue> upload_context_attachment(CommandCall& call) {
    const ImportedDocument document = co_await import_document_text(
        call.app, call.args.string("filePath"), call.args.optional<std::string>("token"));
    co_return store_context_attachment(store_of(call), document);
}

boost::asio::awaitable<CommandValue> summarize(CommandCall& call) {
    // Unlike the uploads, this command requires its token; only the description may be missing.
    co_return co_await summarize_listen_context(call.app, call.args.string("token"),
                                                call.args.optional<std::string>("description"));
}

}  // namespace

// Each name and its sync or async kind pairs with a row in command_list, so change both together.
void register_commands(CommandTable& table) {
    table.sync("get_resume_status", [](CommandCall& call) { return resume_status(store_of(call)); });
    table.sync("get_resume_context", [](CommandCall& call) -> CommandValue {
        auto text = load_context_documents(store_of(call));
        // Having no text is answered as null, not as an empty string.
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
    table.async("upload_resume", upload_resume);
    table.async("upload_context_attachment", upload_context_attachment);
    table.async("summarize_listen_context", summarize);
}

}  // namespace vorn::documents
