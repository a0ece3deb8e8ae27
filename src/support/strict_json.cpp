#include "support/strict_json.hpp"

#include <algorithm>
#include <set>
#include <vector>

namespace vorn::support {
namespace {

std::string position_text(std::string_view text, std::size_t byte) {
    const std::size_t at = std::min(byte == 0 ? 0 : byte - 1, text.size());
    const std::string_view before = text.substr(0, at);
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const auto last_break = before.rfind('\n');
    const auto column = 1 + (last_break == std::string_view::npos ? at : at - last_break - 1);
    return "line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

nlohmann::json parse_strict_json(std::string_view text) {
    // One set of seen keys per object still open; arrays hold no keys.
    std::vector<std::set<std::string>> open_objects;
    auto check_keys = [&open_objects](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
            case Event::object_start: open_objects.emplace_back(); break;
            case Event::object_end: open_objects.pop_back(); break;
            case Event::key: {
                const auto& key = parsed.get_ref<const std::string&>();
                if (!open_objects.back().insert(key).second) throw JsonReadError("duplicate field `" + key + "`");
                break;
            }
            default: break;
        }
        return true;
    };
    try {
        return nlohmann::json::parse(text.begin(), text.end(), check_keys);
    } catch (const nlohmann::json::parse_error& e) {
        // Our own words: the parser's message quotes the bytes it read.
        throw JsonReadError("expected valid JSON at " + position_text(text, e.byte));
    }
}

std::string describe_json(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::string:
            return "string " + v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        case nlohmann::json::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case nlohmann::json::value_t::object: return "map";
        case nlohmann::json::value_t::array: return "sequence";
        default: return "null";
    }
}

}  // namespace vorn::support
