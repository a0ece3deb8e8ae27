#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::realtime {

// The user's description of the meeting or interview and the answer
// preferences chosen in the Listen window. Every field may be absent.
struct ListenContext {
    std::optional<std::string> description{};
    std::optional<std::string> language{};
    std::optional<std::vector<std::string>> spoken_languages{};
    std::optional<std::string> mode{};
    std::optional<std::vector<std::string>> keywords{};
    std::optional<std::string> response_style{};
    std::optional<std::string> vocabulary_level{};
    std::optional<std::string> response_length{};
    std::optional<std::string> screen_context{};

    bool operator==(const ListenContext&) const = default;
};

// The JSON form: missing keys and null are absent fields, other keys are
// ignored, a value of the wrong type throws support::JsonReadError.
ListenContext read_listen_context(const nlohmann::json& value);
// The same from text, refusing a key given twice.
ListenContext parse_listen_context(std::string_view text);

// All nine keys in declaration order, an absent field as null.
nlohmann::ordered_json listen_context_json(const ListenContext& context);
std::string listen_context_text(const ListenContext& context);

// Each field from `incoming` where it has one (an empty text or list counts),
// else the stored one.
ListenContext merge_listen_context(const ListenContext& stored, const ListenContext& incoming);

// The answer token limit the context's responseLength decides.
std::uint32_t max_output_tokens_for(const std::optional<ListenContext>& context);

// "meeting" and "interview" are the modes that answer from the user's documents.
bool uses_document_context(const std::optional<ListenContext>& context);

// Compact JSON that never throws: ill-formed UTF-8 is replaced.
std::string write_json(const nlohmann::ordered_json& value);
std::string write_json(const nlohmann::json& value);

}  // namespace vorn::realtime
