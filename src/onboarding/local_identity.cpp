/*
 * Finds a display name for the user and for the computer. local_identity gathers the raw texts
 * (account comment, /etc/machine-info, host name) and passes them to parsers that work on text
 * alone. Each parser ends in trimmed_utf8, so a name that is present is valid UTF-8 and not blank.
 * For the computer, a usable pretty name goes before the plain host name.
 */
#include "onboarding/local_identity.hpp"

#include "support/system.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace vorn::onboarding {
namespace {

// Byte offsets of the first and past-the-last non-white-space characters, or
// nothing when the text is not valid UTF-8.
std::optional<std::string> trim(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    // begin stays -1 until the first visible character, and end moves past each later one. For "
    // Ann B " they finish at 1 and 6, which gives "Ann B" with its inner space kept.
    int32_t begin = -1;
    int32_t end = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        // U8_NEXT yields a negative value for an ill-formed sequence; a single one anywhere
        // rejects the whole text.
        if (c < 0) return std::nullopt;
        if (!u_isUWhiteSpace(c)) {
            if (begin < 0) begin = start;
            end = i;
        }
    }
    if (begin < 0) return std::string();
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

// A shell-style value: 'single' taken as it is, "double" with \" \\ \$ \` escapes, bare up to a comment.
std::string unquote(std::string_view value) {
    // Quoted and bare pieces are joined as they come: 'My '"PC" #x gives "My PC " and stops at the
    // comment. The blank left at the end is removed later by pretty_hostname.
    std::string out;
    std::size_t i = 0;
    while (i < value.size()) {
        const char c = value[i];
        if (c == '\'') {
            const auto close = value.find('\'', i + 1);
            // A quote that is never closed takes the rest of the value; stop + 1 then lies past
            // the end and finishes the loop.
            const auto stop = close == std::string_view::npos ? value.size() : close;
            out.append(value.substr(i + 1, stop - i - 1));
            i = stop + 1;
        } else if (c == '"') {
            ++i;
            while (i < value.size() && value[i] != '"') {
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                out += value[i++];
            }
            ++i;
        } else if (c == '\\' && i + 1 < value.size()) {
            out += value[i + 1];
            i += 2;
        } else if ((c == '#') && (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t')) {
            // A # starts a comment only at the start or after a blank: Lab#2 is kept whole, while
            // Lab #2 ends after the blank.
            break;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> trimmed_utf8(std::string_view text) {
    auto result = trim(text);
    if (!result || result->empty()) return std::nullopt;
    return result;
}

std::optional<std::string> full_name_from_gecos(std::string_view gecos) {
    // Without a comma find returns npos and substr keeps the whole field.
    const auto name = gecos.substr(0, gecos.find(','));
    return trimmed_utf8(name);
}

std::optional<std::string> pretty_hostname(std::string_view machine_info) {
    std::optional<std::string> found;
    std::size_t at = 0;
    while (at <= machine_info.size()) {
        auto end = machine_info.find('\n', at);
        if (end == std::string_view::npos) end = machine_info.size();
        std::string_view line = machine_info.substr(at, end - at);
        // Advanced before the continue below can skip the line. After a last line without a
        // newline, at becomes size + 1, which ends the loop.
        at = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        constexpr std::string_view key = "PRETTY_HOSTNAME=";
        if (!line.starts_with(key)) continue;
        // A later assignment wins, as it would in a shell.
        found = unquote(line.substr(key.size()));
    }
    if (!found) return std::nullopt;
    // A blank last assignment hides an earlier good one and gives nothing, so device_name falls
    // back to the host name.
    return trimmed_utf8(*found);
}

std::optional<std::string> device_name(std::optional<std::string_view> machine_info, std::string_view host_name) {
    if (machine_info) {
        if (auto pretty = pretty_hostname(*machine_info)) return pretty;
    }
    return trimmed_utf8(host_name);
}

LocalIdentity local_identity() {
    LocalIdentity identity;
    // The full name is stored first, so it survives when a later step throws.
    try {
        if (const auto comment = support::account_comment()) identity.full_name = full_name_from_gecos(*comment);

        std::optional<std::string> machine_info;
        if (std::ifstream in("/etc/machine-info", std::ios::binary); in) {
            std::ostringstream text;
            text << in.rdbuf();
            machine_info = text.str();
        }
        const std::string host_name = support::host_name().value_or("");
        identity.device_name =
            device_name(machine_info ? std::optional<std::string_view>(*machine_info) : std::nullopt, host_name);
    } catch (...) {
        // Never fails: whatever could not be read stays null.
    }
    return identity;
}

}  // namespace vorn::onboarding
