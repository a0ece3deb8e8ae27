#pragma once

#include "training/practice_setup.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <string_view>

namespace vorn::support {
class Runtime;
}

namespace vorn::training {

// The prep sheet asked for before a practice: an overview, likely questions,
// questions to ask, stories from the user's documents and points to watch.
using PrepSheetRequest = PracticeSetup;

inline constexpr const char* k_prep_invalid_request = "practice_prep_invalid_request";
inline constexpr const char* k_prep_invalid_reply = "practice_prep_invalid_reply";
inline constexpr std::chrono::seconds k_prep_sheet_timeout{90};

extern const std::string_view k_preparation_prompt;

PrepSheetRequest read_prep_sheet_request(const nlohmann::json& value);

// The request as the model reads it: compact, in the record's key order.
std::string prep_sheet_user_message(const PrepSheetRequest& request);

// The model's reply checked item by item and cut to 8/6/4/4; the texts as
// the model wrote them. Throws "practice_prep_invalid_reply".
nlohmann::ordered_json decode_prep_sheet(std::string_view content);

boost::asio::awaitable<nlohmann::ordered_json> practice_prep_sheet(
    support::Runtime& runtime, const PrepSheetRequest& request, std::string token,
    std::chrono::milliseconds timeout = k_prep_sheet_timeout);

}  // namespace vorn::training
