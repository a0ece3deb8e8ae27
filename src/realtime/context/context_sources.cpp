/*
 * Reports as JSON which context and documents the answers draw on. For an active session it uses
 * the values held in the session record; otherwise it derives them from the stored context. Both
 * paths give the same three keys.
 */
#include "realtime/context/context_sources.hpp"

#include "core/app.hpp"
#include "documents/resume_and_attachments.hpp"
#include "documents/resume_db.hpp"
#include "realtime/context/listen_context.hpp"
#include "realtime/context/listen_context_store.hpp"
#include "realtime/session_record/realtime_state.hpp"
#include "support/unicode_text.hpp"
#include "support/sqlite.hpp"
#include "support/text.hpp"
#include "support/strict_json.hpp"

namespace vorn::realtime {

nlohmann::ordered_json get_listen_context_sources(App& app) {
    using Json = nlohmann::ordered_json;
    // Holds copies, so that parsing and building the JSON happen after the session's lock is
    // released.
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
        // Null is handled first because read_listen_context throws on anything but an object.
        // Reading and writing again normalises the text to the known keys.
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
