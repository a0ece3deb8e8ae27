#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn {
class App;
}
namespace vorn::documents {
class ResumeDb;
}

namespace vorn::realtime {

// The stored context summary when it is not blank, else the resume and the
// context documents (at most 30,000 characters). Never fails: any error, a
// broken lock included, gives no text.
std::optional<std::string> load_context_documents(documents::ResumeDb& resume_db);

// {isActive, context, documents}: what the live session uses, or what a
// session would use if it started now.
nlohmann::ordered_json get_listen_context_sources(App& app);

}  // namespace vorn::realtime
