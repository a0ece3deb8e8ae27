#pragma once

#include "training/practice_setup.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::support {
class Runtime;
}

namespace vorn::training {

// One turn of a spoken practice: "user" for the candidate, "assistant" for
// the interviewer or counterpart. Other roles are refused by the checks.
struct PracticeTurn {
    std::string role;
    std::string text;
};

// The review asked for when a spoken practice ends.
struct PracticeReviewRequest {
    PracticeSetup setup;
    std::vector<PracticeTurn> turns;
    std::optional<std::vector<std::string>> previous_priorities;
};

inline constexpr const char* k_review_invalid_request = "practice_review_invalid_request";
inline constexpr const char* k_review_invalid_reply = "practice_review_invalid_reply";
inline constexpr std::chrono::seconds k_review_timeout{90};

extern const std::string_view k_coaching_prompt;

PracticeReviewRequest read_practice_review_request(const nlohmann::json& value);

bool practice_review_request_is_valid(const PracticeReviewRequest& request);

// The request as the model reads it; "previousPriorities" only when given.
std::string practice_review_user_message(const PracticeReviewRequest& request);

// The model's reply checked item by item and cut to 5/5/3/8; a missing
// "followUp" becomes "". Throws "practice_review_invalid_reply".
nlohmann::ordered_json decode_practice_review(std::string_view content);

boost::asio::awaitable<nlohmann::ordered_json> practice_review(support::Runtime& runtime,
                                                               const PracticeReviewRequest& request,
                                                               std::string token,
                                                               std::chrono::milliseconds timeout = k_review_timeout);

}  // namespace vorn::training
