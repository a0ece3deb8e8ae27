/*
 * Folds an incoming context into the stored one and carries the result over to the session. The
 * merge runs under the store's lock and hands out a copy, which then sets the token limit and the
 * context JSON. When a writer exists, the copy also yields new instructions and a queued update.
 */
#include "realtime/context/apply_listen_context.hpp"

#include "core/app.hpp"
#include "documents/resume_db.hpp"
#include "realtime/context/answer_instructions.hpp"
#include "realtime/context/context_sources.hpp"
#include "realtime/context/listen_context_store.hpp"
#include "realtime/session_record/realtime_state.hpp"
#include "realtime/context/session_update.hpp"
#include "core/command_error.hpp"

namespace vorn::realtime {

void apply_listen_context(App& app, const ListenContext& incoming, LanguageRule language) {
    // The store is released before the session's lock is taken, never nested.
    const ListenContext merged = app.state<ListenContextStore>().stored.with([&](std::optional<ListenContext>& slot) {
        ListenContext result = slot ? merge_listen_context(*slot, incoming) : incoming;
        // Assigns even an absent language: with "French" stored and none incoming, merging alone
        // would keep "French", while this clears it.
        if (language == LanguageRule::replace) result.language = incoming.language;
        slot = result;
        return result;
    });

    app.state<RealtimeState>().session.with([&](RealtimeSession& s) {
        s.max_output_tokens = max_output_tokens_for(merged);
        s.context_json = listen_context_text(merged);
        if (s.writer) {
            std::optional<std::string> documents;
            // Stays empty for other modes, so switching away from "interview" also clears the
            // session's document text below.
            if (uses_document_context(merged)) documents = load_context_documents(app.state<documents::ResumeDb>());
            s.instructions = build_answer_instructions(merged, documents);
            s.document_context = std::move(documents);
            try {
                s.writer->send_text(write_json(build_session_update(s.instructions, s.transcription_languages)));
            } catch (const CommandError&) {
                // The writer task has ended: the connection is going away anyway.
            }
        }
        app.emit("realtime:context-applied", nullptr);
    });
}

}  // namespace vorn::realtime
