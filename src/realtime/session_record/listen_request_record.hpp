#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::realtime {

// One follow-up question offered as a button.
struct Suggestion {
    std::string label;        // 1 to 80 characters
    std::string instruction;  // 1 to 1,000 characters

    bool operator==(const Suggestion&) const = default;
};

// In this order: a rule that speaks of a status at or after "answered" means
// answered or incomplete.
enum class ListenRequestStatus { available, queued, generating, answered, incomplete };

// One question of the session with its answer, cues, suggestions and status.
struct ListenRequest {
    std::string id;
    std::string task_id;
    std::uint64_t task_revision = 1;
    std::string question;
    std::string answer;
    std::vector<std::string> cues;
    std::vector<Suggestion> suggestions;
    std::string raw_answer;         // as streamed, tag blocks included
    std::string recent_transcript;  // captured at creation
    std::optional<std::string> generation_id;
    std::optional<std::string> translation_language;
    std::optional<std::string> parent_id;
    std::optional<nlohmann::json> follow_up_source;  // {"parent_task", "parent_answer"}
    std::uint64_t generation_order = 0;
    std::uint64_t version = 1;
    double priority = 1.0;
    ListenRequestStatus status = ListenRequestStatus::available;
};

// The session's requests and the scheduler's markers; lives in the session
// record and is only touched under its lock.
struct ListenRequestQueue {
    static constexpr std::size_t k_max_requests = 200;

    std::vector<ListenRequest> items;
    std::optional<std::string> queued_request_id;
    std::optional<std::string> active_request_id;
    std::optional<std::string> active_response_id;
    std::uint64_t generation = 0;
};

}  // namespace vorn::realtime
