#pragma once

#include <nlohmann/json.hpp>
#include "documents/context_documents.hpp"

#include <nlohmann/json.hpp>

namespace vorn {
class App;
}

namespace vorn::realtime {

// The documents store's readers, which the session uses as they are.
using documents::load_context_documents;
using documents::read_resume_and_attachments;
using documents::ResumeAndAttachments;

// {isActive, context, documents}: what the live session uses, or what a
// session would use if it started now.
nlohmann::ordered_json get_listen_context_sources(App& app);

}  // namespace vorn::realtime
