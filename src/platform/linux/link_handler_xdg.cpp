#include "platform/link_handler.hpp"

#include "support/atomic_file.hpp"

#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vorn::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_desktop_id = "vorn.desktop";
constexpr std::string_view k_link_type = "x-scheme-handler/vorn";
constexpr std::string_view k_defaults_group = "[Default Applications]";

// An empty file gives an empty string; nullopt means that the file could not be opened or that
// reading it failed.
std::optional<std::string> read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(bytes).str();
}

// A relative or empty value of the variable is ignored: XDG_DATA_HOME=data with HOME=/home/u gives
// /home/u/.local/share. HOME is checked only when it is needed, so it may be unset while the
// variable holds an absolute path.
fs::path folder_from(const char* variable, const char* home, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return value;
    if (home == nullptr || home[0] != '/') throw std::runtime_error("no home folder to register vorn:// links in");
    return fs::path(home) / fallback;
}

// The views point into `text`, which must outlive them. A final newline adds no empty line:
// "a\n\nb\n" gives "a", "" and "b". A carriage return stays at the end of its line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// Blanks around the key are allowed, so "Exec = x" matches. "TryExec=x" does not start with the
// key, and in "Exec[de]=x" the key is not followed by '=', so neither matches.
bool is_key_line(std::string_view line, std::string_view key) {
    line = trimmed(line);
    if (!line.starts_with(key)) return false;
    return trimmed(line.substr(key.size())).starts_with('=');
}

// The template's lines with Exec replaced.
std::string desktop_entry(std::string_view entry_template, const fs::path& executable) {
    std::string out;
    bool replaced = false;
    for (std::string_view line : lines_of(entry_template)) {
        // The first Exec line is the one replaced; later ones, such as those of action groups, are
        // copied as they are.
        if (!replaced && is_key_line(line, "Exec")) {
            out += "Exec=" + desktop_exec_line(executable);
            replaced = true;
        } else {
            out += line;
        }
        out += '\n';
    }
    if (!replaced) throw std::runtime_error("the desktop entry template has no Exec line");
    return out;
}

struct Icon {
    fs::path source;
    fs::path target;
};

// Every `<size>/apps/vorn.png` of the copy's hicolor folder.
std::vector<Icon> icons_of(const fs::path& resources, const fs::path& data_home) {
    std::vector<Icon> icons;
    const fs::path hicolor = resources / "icons" / "hicolor";
    std::error_code ec;
    for (fs::directory_iterator it(hicolor, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path source = it->path() / "apps" / "vorn.png";
        // Kept apart from `ec`, which ends the loop: a size folder without the icon is skipped and
        // the walk goes on. A missing hicolor folder sets `ec` at once and gives no icons.
        std::error_code file_error;
        if (fs::is_regular_file(source, file_error))
            icons.push_back({source, data_home / "icons" / "hicolor" / it->path().filename() / "apps" / "vorn.png"});
    }
    return icons;
}

// A file that could not be read equals nothing, so a missing target always gets written.
bool same_bytes(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a && b && *a == *b; }

}  // namespace

DesktopFolders desktop_folders_from_environment() {
    const char* home = std::getenv("HOME");
    return {folder_from("XDG_DATA_HOME", home, ".local/share"), folder_from("XDG_CONFIG_HOME", home, ".config")};
}

std::string desktop_exec_line(const fs::path& program) {
    const std::string& path = program.native();
    if (path.empty() || path.front() != '/') throw std::invalid_argument("the program's path is not absolute: " + path);
    if (g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr) == FALSE)
        throw std::invalid_argument("the program's path is not UTF-8: " + path);
    bool quote = false;
    for (char c : path) {
        // A newline in the value would end the Exec line early, so such paths are refused and not
        // escaped.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw std::invalid_argument("the program's path holds a control character");
        if (std::string_view(" \"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) quote = true;
    }
    // The word as the entry's command line reads it: quoted when it holds a
    // reserved character, `"`, `` ` ``, `$` and `\` escaped inside the quotes,
    // `%` doubled; then every `\` doubled again for the key file's own escapes.
    std::string word;
    // Traced for /opt/a$b: the `$` asks for quotes and gets a backslash, so the word is
    // "/opt/a\$b" with its quotes, and the line becomes "/opt/a\\$b" %u. A `\` in the path ends up
    // as four. A `%` alone is doubled but asks for no quotes.
    if (quote) word += '"';
    for (char c : path) {
        if (quote && std::string_view("\"`$\\").find(c) != std::string_view::npos) word += '\\';
        if (c == '%') word += '%';
        word += c;
    }
    if (quote) word += '"';
    std::string line;
    for (char c : word) {
        if (c == '\\') line += '\\';
        line += c;
    }
    return line + " %u";
}

// The new entry goes right below the first defaults header, and an old line for the type is
// dropped wherever it stands in such a group. Once the entry is in that place and the text ends in
// a newline, another pass returns the same text, which lets register_link_handler skip the write.
std::string with_default_application(std::string_view list, std::string_view mime_type, std::string_view desktop_id) {
    const std::string entry = std::string(mime_type) + "=" + std::string(desktop_id) + ";";
    std::string out;
    bool in_defaults = false;
    bool written = false;
    for (std::string_view line : lines_of(list)) {
        const std::string_view bare = trimmed(line);
        if (bare.starts_with('[')) {
            // Any header ends the group before it, so a line for the same type under another
            // group, such as added associations, is kept.
            in_defaults = bare == k_defaults_group;
            out += line;
            out += '\n';
            if (in_defaults && !written) {
                out += entry + '\n';
                written = true;
            }
            continue;
        }
        // An earlier default of the same type (in any defaults group) goes.
        if (in_defaults && is_key_line(line, mime_type)) continue;
        out += line;
        out += '\n';
    }
    if (!written) {
        // Sets the new group off with one blank line, unless the text is empty or ends with one
        // already.
        if (!out.empty() && !out.ends_with("\n\n")) out += '\n';
        out += std::string(k_defaults_group) + '\n' + entry + '\n';
    }
    return out;
}

bool register_link_handler(const fs::path& executable, const fs::path& resources, const DesktopFolders& folders) {
    const auto entry_template = read_file(resources / "vorn.desktop");
    if (!entry_template) throw std::runtime_error("cannot read " + (resources / "vorn.desktop").string());
    // The entry and the list are worked out before the first write, so a template without an Exec
    // line or an unusable program path throws with the disk untouched.
    const std::string entry = desktop_entry(*entry_template, executable);
    const fs::path entry_file = folders.data_home / "applications" / std::string(k_desktop_id);
    const fs::path list_file = folders.config_home / "mimeapps.list";
    const std::string list = read_file(list_file).value_or("");
    const std::string next_list = with_default_application(list, k_link_type, k_desktop_id);

    // Stays false when everything was in place already, so the caller can tell a first or changed
    // registration from a repeated one.
    bool wrote = false;
    if (!same_bytes(read_file(entry_file), entry)) {
        support::write_file_atomically(entry_file, entry);
        wrote = true;
    }
    for (const Icon& icon : icons_of(resources, folders.data_home)) {
        const auto bytes = read_file(icon.source);
        if (!bytes) throw std::runtime_error("cannot read " + icon.source.string());
        if (same_bytes(read_file(icon.target), bytes)) continue;
        support::write_file_atomically(icon.target, *bytes);
        wrote = true;
    }
    // The default last: a desktop that sees it finds the entry it names.
    if (next_list != list) {
        support::write_file_atomically(list_file, next_list);
        wrote = true;
    }
    return wrote;
}

}  // namespace vorn::platform
