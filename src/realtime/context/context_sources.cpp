#include "realtime/context/context_sources.hpp"

#include "core/app.hpp"
#include "documents/resume_and_attachments.hpp"
#include "documents/resume_db.hpp"
#include "realtime/context/listen_context.hpp"
#include "realtime/context/listen_context_store.hpp"
#include "realtime/connection/realtime_state.hpp"
#include "support/unicode_text.hpp"
#include "support/sqlite.hpp"
#include "support/text.hpp"
#include "support/strict_json.hpp"

#include <SQLiteCpp/Statement.h>

namespace vorn::realtime {
namespace {

constexpr std::size_t k_max_document_chars = 30000;

std::optional<std::string> stored_summary(SQLite::Database& db) {
    try {
        SQLite::Statement query(db, "SELECT content FROM context_summary WHERE id = 1");
        if (!query.executeStep()) return std::nullopt;
        std::string content = support::text_column(query.getColumn(0), 0);
        if (support::is_blank(content)) return std::nullopt;
        return content;
    } catch (const std::exception&) {
        return std::nullopt;  // an unreadable summary falls back to the documents themselves
    }
}

std::optional<std::string> documents_text(SQLite::Database& db) {
    documents::ResumeAndAttachments read;
    try {
        read = documents::read_resume_and_attachments(db);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    if (read.resume) parts.push_back("User's CV/resume:\n" + *read.resume);
    for (const auto& [file_name, content] : read.documents)
        parts.push_back("Additional context document (" + file_name + "):\n" + content);
    if (parts.empty()) return std::nullopt;
    return support::take_chars(support::join(parts, "\n\n"), k_max_document_chars);
}

}  // namespace

std::optional<std::string> load_context_documents(documents::ResumeDb& resume_db) {
    try {
        return resume_db.connection().with([](SQLite::Database& db) -> std::optional<std::string> {
            if (auto summary = stored_summary(db)) return summary;
            return documents_text(db);
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

nlohmann::ordered_json get_listen_context_sources(App& app) {
    using Json = nlohmann::ordered_json;
    struct Live {
        bool active = false;
        std::string context_json;
        std::optional<std::string> documents;
    };
    const Live live = app.state<RealtimeState>().session.with([](RealtimeSession& s) {
        if (!s.active) return Live{};
        return Live{true, s.context_json, s.document_context};
    });

    Json out = Json::object();
    out["isActive"] = live.active;
    if (live.active) {
        const auto value = support::parse_strict_json(live.context_json);
        out["context"] = value.is_null() ? Json(nullptr) : listen_context_json(read_listen_context(value));
        out["documents"] = live.documents ? Json(*live.documents) : Json(nullptr);
        return out;
    }
    const auto stored = app.state<ListenContextStore>().stored.with([](auto& slot) { return slot; });
    out["context"] = stored ? listen_context_json(*stored) : Json(nullptr);
    std::optional<std::string> documents;
    if (uses_document_context(stored)) documents = load_context_documents(app.state<documents::ResumeDb>());
    out["documents"] = documents ? Json(*documents) : Json(nullptr);
    return out;
}

}  // namespace vorn::realtime
