/*
 * Converts the listen context between its record and JSON forms, merges two of them, and derives
 * the token limit and the use of documents from one. Reading goes through the typed helpers, which
 * skip absent keys and throw on wrong types, while writing emits every field. A new field has to
 * be added to the reader, the writer and the merge alike, or it is lost at one of those steps.
 */
#include "realtime/context/listen_context.hpp"

#include "support/strict_json.hpp"

namespace vorn::realtime {
namespace {

using Json = nlohmann::json;

[[noreturn]] void wrong_type(const Json& v, std::string_view expected, std::string_view key) {
    throw support::JsonReadError("invalid type: " + support::describe_json(v) + ", expected " + std::string(expected) +
                                 " at `" + std::string(key) + "`");
}

// Leaves the field untouched when the key is missing or null. An empty string is stored as a
// present value, which matters later because merging looks at presence and not at content.
void read_text(const Json& object, const char* key, std::optional<std::string>& field) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    if (!it->is_string()) wrong_type(*it, "a string", key);
    field = it->get<std::string>();
}

// Items are gathered in a local list, so the field is set only once all of them have passed. Null
// is accepted for the whole list but not for an item: ["a", null] under "keywords" throws with the
// position `keywords[1]`.
void read_list(const Json& object, const char* key, std::optional<std::vector<std::string>>& field) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    if (!it->is_array()) wrong_type(*it, "a sequence", key);
    std::vector<std::string> items;
    for (std::size_t i = 0; i < it->size(); ++i) {
        const Json& item = (*it)[i];
        if (!item.is_string()) wrong_type(item, "a string", std::string(key) + "[" + std::to_string(i) + "]");
        items.push_back(item.get<std::string>());
    }
    field = std::move(items);
}

template <class T>
Json optional_json(const std::optional<T>& field) {
    return field ? Json(*field) : Json(nullptr);
}

// Tests presence only, so an incoming empty text or list replaces the stored value, and an absent
// one can never erase it.
template <class T>
void take_present(std::optional<T>& out, const std::optional<T>& incoming) {
    if (incoming) out = incoming;
}

}  // namespace

ListenContext read_listen_context(const Json& value) {
    if (!value.is_object())
        throw support::JsonReadError("invalid type: " + support::describe_json(value) + ", expected struct ListenContext");
    ListenContext c;
    read_text(value, "description", c.description);
    read_text(value, "language", c.language);
    read_list(value, "spokenLanguages", c.spoken_languages);
    read_text(value, "mode", c.mode);
    read_list(value, "keywords", c.keywords);
    read_text(value, "responseStyle", c.response_style);
    read_text(value, "vocabularyLevel", c.vocabulary_level);
    read_text(value, "responseLength", c.response_length);
    read_text(value, "screenContext", c.screen_context);
    return c;
}

ListenContext parse_listen_context(std::string_view text) { return read_listen_context(support::parse_strict_json(text)); }

// The ordered type keeps keys in insertion order, so the sequence of these assignments is the
// sequence in the output. A plain nlohmann::json would sort them by name.
nlohmann::ordered_json listen_context_json(const ListenContext& c) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["description"] = optional_json(c.description);
    out["language"] = optional_json(c.language);
    out["spokenLanguages"] = optional_json(c.spoken_languages);
    out["mode"] = optional_json(c.mode);
    out["keywords"] = optional_json(c.keywords);
    out["responseStyle"] = optional_json(c.response_style);
    out["vocabularyLevel"] = optional_json(c.vocabulary_level);
    out["responseLength"] = optional_json(c.response_length);
    out["screenContext"] = optional_json(c.screen_context);
    return out;
}

std::string listen_context_text(const ListenContext& context) { return write_json(listen_context_json(context)); }

ListenContext merge_listen_context(const ListenContext& stored, const ListenContext& incoming) {
    ListenContext merged = stored;
    take_present(merged.description, incoming.description);
    take_present(merged.language, incoming.language);
    take_present(merged.spoken_languages, incoming.spoken_languages);
    take_present(merged.mode, incoming.mode);
    take_present(merged.keywords, incoming.keywords);
    take_present(merged.response_style, incoming.response_style);
    take_present(merged.vocabulary_level, incoming.vocabulary_level);
    take_present(merged.response_length, incoming.response_length);
    take_present(merged.screen_context, incoming.screen_context);
    return merged;
}

std::uint32_t max_output_tokens_for(const std::optional<ListenContext>& context) {
    // Points into the caller's context, or is null when the context or the length is absent, so
    // one check covers both cases below.
    const auto* length = context && context->response_length ? &*context->response_length : nullptr;
    if (length && *length == "long") return 600;
    if (length && *length == "short") return 160;
    return 420;
}

bool uses_document_context(const std::optional<ListenContext>& context) {
    // The match is exact, and an absent context or mode gives false.
    return context && context->mode && (*context->mode == "meeting" || *context->mode == "interview");
}

// An indent of -1 puts everything on one line, and false leaves non-ASCII characters unescaped.
// The replace handler puts U+FFFD in place of invalid bytes, where the default handler would
// throw.
std::string write_json(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
std::string write_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vorn::realtime
