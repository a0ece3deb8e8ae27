#pragma once

#include "training/practice_frame.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::support {
class Runtime;
}

namespace vorn::training {

// One step of a typed practice: the partner's question and the user's answer.
struct Exchange {
    std::string question;
    std::string answer;
};

struct TrainingRequest {
    PracticeKind kind = PracticeKind::interview;
    std::uint8_t depth = 1;
    std::string language;
    std::string target;
    std::string context;
    std::optional<std::string> documents;
    std::vector<Exchange> exchanges;
    bool finish = false;
};

inline constexpr const char* k_training_invalid_request = "training_invalid_request";
inline constexpr std::chrono::seconds k_training_turn_timeout{60};
inline constexpr std::size_t k_exchanges_per_practice = 5;

TrainingRequest read_training_request(const nlohmann::json& value);

bool training_request_is_valid(const TrainingRequest& request);

// The review comes after the fifth exchange, or earlier when asked for.
bool is_review_mode(const TrainingRequest& request);

// The request as the model reads it, in the record's key order.
std::string training_user_message(const TrainingRequest& request);

// The partner's instructions, the mode's own part, and the reply format.
std::string training_system_message(const TrainingRequest& request);

// {"text": the trimmed text, "review": the mode}. Throws "training_invalid_reply".
nlohmann::ordered_json decode_training_reply(std::string_view content, bool review);

boost::asio::awaitable<nlohmann::ordered_json> training_turn(
    support::Runtime& runtime, const TrainingRequest& request, std::string token,
    std::chrono::milliseconds timeout = k_training_turn_timeout);

}  // namespace vorn::training
