/*
 * Parses JSON text under a nesting limit, with three ways to treat a repeated key, and turns
 * values back into text for output and error messages. Each parser hands the JSON library a
 * callback that sees containers and keys as they are read; check_depth runs first in it, then any
 * bookkeeping of keys. The parse runs inside read_guarded, which rewords the library's exceptions
 * as JsonReadError. describe_json and json_text work on finished values and need no parser state.
 */
#include "support/strict_json.hpp"

#include "support/text.hpp"

#include <algorithm>
#include <set>
#include <vector>

namespace vorn::support {
namespace {

using Event = nlohmann::json::parse_event_t;

std::string position_text(std::string_view text, std::size_t byte) {
    const std::size_t at = std::min(byte == 0 ? 0 : byte - 1, text.size());
    const std::string_view before = text.substr(0, at);
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const auto last_break = before.rfind('\n');
    const auto column = 1 + (last_break == std::string_view::npos ? at : at - last_break - 1);
    return "line " + std::to_string(line) + " column " + std::to_string(column);
}

// `depth` is the number of containers already open around the one starting.
void check_depth(int depth, Event event) {
    // The container now starting is level depth + 1: with 511 open around it, it is level 512 and
    // passes; with 512 open it throws, before its content is read.
    if ((event == Event::object_start || event == Event::array_start) &&
        static_cast<std::size_t>(depth) >= k_json_depth_limit)
        throw JsonReadError("expected valid JSON: nested deeper than " + std::to_string(k_json_depth_limit) +
                            " levels");
}

// Turns every exception the JSON library throws while reading into the
// reader's own words; the library's texts quote the input.
template <class Parse>
nlohmann::json read_guarded(std::string_view text, Parse&& parse) {
    try {
        return parse();
    } catch (const JsonReadError&) {
        throw;
    } catch (const nlohmann::json::parse_error& e) {
        throw JsonReadError("expected valid JSON at " + position_text(text, e.byte));
    } catch (const nlohmann::json::out_of_range&) {
        // A number too large for a double, such as 1e999, ends here.
        throw JsonReadError("expected valid JSON: a number is out of range");
    } catch (const nlohmann::json::exception&) {
        // The base class of the library's exceptions comes last, since the first matching handler
        // wins.
        throw JsonReadError("expected valid JSON");
    }
}

}  // namespace

nlohmann::json parse_strict_json(std::string_view text) {
    // One set of seen keys per object still open; arrays hold no keys.
    std::vector<std::set<std::string>> open_objects;
    auto check = [&open_objects](int depth, Event event, nlohmann::json& parsed) {
        check_depth(depth, event);
        // A start comes before the object's keys and an end after them, so back() is the set of
        // the innermost open object. {"a":{"a":1}} passes because each object has its own set;
        // {"a":1,"a":2} throws at the second key.
        switch (event) {
            case Event::object_start: open_objects.emplace_back(); break;
            case Event::object_end: open_objects.pop_back(); break;
            case Event::key: {
                const auto& key = parsed.get_ref<const std::string&>();
                if (!open_objects.back().insert(key).second)
                    throw JsonReadError("duplicate field `" + quote_limited(key) + "`");
                break;
            }
            default: break;
        }
        // True keeps the element; false would silently drop it from the result.
        return true;
    };
    return read_guarded(text, [&] { return nlohmann::json::parse(text.begin(), text.end(), check); });
}

nlohmann::json parse_json_spoiling_duplicates(std::string_view text) {
    struct OpenObject {
        std::set<std::string> seen;
        std::set<std::string> repeated;
    };
    std::vector<OpenObject> open_objects;
    auto check = [&open_objects](int depth, Event event, nlohmann::json& parsed) {
        check_depth(depth, event);
        switch (event) {
            case Event::object_start: open_objects.emplace_back(); break;
            case Event::key: {
                const auto& key = parsed.get_ref<const std::string&>();
                // The first sighting goes into `seen`, later ones into `repeated`; a third changes
                // nothing.
                if (!open_objects.back().seen.insert(key).second) open_objects.back().repeated.insert(key);
                break;
            }
            // Spoiling waits for the end of the object, because the value after a repeated key
            // would overwrite an earlier mark. {"a":1,"b":2,"a":3} ends with `a` discarded and `b`
            // still 2.
            case Event::object_end:
                // `parsed` is the finished object here.
                for (const auto& key : open_objects.back().repeated)
                    parsed[key] = nlohmann::json(nlohmann::json::value_t::discarded);
                open_objects.pop_back();
                break;
            default: break;
        }
        return true;
    };
    return read_guarded(text, [&] { return nlohmann::json::parse(text.begin(), text.end(), check); });
}

nlohmann::json parse_json(std::string_view text) {
    auto check = [](int depth, Event event, nlohmann::json&) {
        check_depth(depth, event);
        return true;
    };
    return read_guarded(text, [&] { return nlohmann::json::parse(text.begin(), text.end(), check); });
}

nlohmann::json parse_json_or_discarded(std::string_view text) {
    try {
        // Catching JsonReadError is enough here, as read_guarded lets no exception of the library
        // through.
        return parse_json(text);
    } catch (const JsonReadError&) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
}

std::string describe_json(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::string: {
            const auto& s = v.get_ref<const std::string&>();
            if (s.size() <= k_quoted_bytes) return "string " + json_text(v);
            // The cut falls between characters, so the quoted part may be a few bytes shorter than
            // the limit. The dots stand outside the quotes and cannot be taken for content.
            return "string " + json_text(nlohmann::json(take_bytes_utf8(s, k_quoted_bytes))) + "...";
        }
        case nlohmann::json::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case nlohmann::json::value_t::object: return "map";
        case nlohmann::json::value_t::array: return "sequence";
        // A discarded value also lands here and reads as "null".
        default: return "null";
    }
}

std::string json_text(const nlohmann::json& value) {
    // -1 writes everything on one line and `false` leaves non-ASCII characters unescaped. The
    // default error handler would throw on invalid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_text(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vorn::support
