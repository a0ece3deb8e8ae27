/*
 * Turns JSON into settings records and back, with a table of members per record driving the
 * reading. read_record starts from a record filled with defaults and overwrites what the JSON
 * supplies, so absent members need no handling of their own. A null fault list makes the first
 * fault throw; a given list collects member faults and reading goes on. The nested shortcuts go
 * through the same reader, with a path prefix that places their faults. Keys written by to_json
 * must match the table keys, or a saved value would come back as its default.
 */
#include "settings/app_settings.hpp"

#include "support/strict_json.hpp"

#include <limits>
#include <vector>

namespace vorn::settings {
namespace {

using Json = nlohmann::json;

// "shortcuts.listen": where a fault lies, so that a reader of the error finds it.
std::string member_path(std::string_view prefix, std::string_view key) {
    return prefix.empty() ? std::string(key) : std::string(prefix) + "." + std::string(key);
}

[[noreturn]] void fail(std::string_view kind, const Json& v, std::string_view expected, const std::string& path) {
    throw JsonReadError(std::string(kind) + ": " + describe_json(v) + ", expected " + std::string(expected) + " at `" +
                        path + "`");
}

std::string read_text(const Json& v, const std::string& path) {
    if (!v.is_string()) fail("invalid type", v, "a string", path);
    return v.get<std::string>();
}

bool read_flag(const Json& v, const std::string& path) {
    if (!v.is_boolean()) fail("invalid type", v, "a boolean", path);
    return v.get<bool>();
}

std::uint32_t read_days(const Json& v, const std::string& path) {
    constexpr std::string_view expected = "an unsigned 32-bit integer";
    // number_unsigned counts as number_integer; 30.0 is a float and is refused.
    if (!v.is_number_integer()) fail("invalid type", v, expected, path);
    // The sign is tested by value because a non-negative number can also be held as a signed
    // integer, as when the JSON was built from a C++ int.
    if (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) fail("invalid value", v, expected, path);
    const auto n = v.get<std::uint64_t>();
    // Compared at 64 bits, before the cast: 4294967295 passes, while 4294967296 is refused instead
    // of wrapping to 0, which means never.
    if (n > std::numeric_limits<std::uint32_t>::max()) fail("invalid value", v, expected, path);
    return static_cast<std::uint32_t>(n);
}

// Where a lenient reading puts the faults it skipped; none: the first fault throws.
using Faults = std::vector<std::string>*;

// One table row: the JSON key and a plain function pointer that stores the value. Readers must
// therefore be lambdas without captures. The fault list is passed along so that a nested record
// can collect its own faults.
template <class Record>
struct Member {
    std::string_view key;
    void (*read)(Record&, const Json&, const std::string& path, Faults faults);
};

// One member read; in a lenient reading a fault leaves the member at its default.
template <class Record>
void read_member(const Member<Record>& m, Record& record, const Json& v, const std::string& path, Faults faults) {
    if (!faults) return m.read(record, v, path, faults);
    try {
        // A nested record handles its members' faults itself, so only a fault of the value as a
        // whole arrives here. With {"shortcuts": {"listen": 5}} the other nine accelerators are
        // kept and the fault names `shortcuts.listen`; with {"shortcuts": 5} all ten stay at their
        // defaults.
        m.read(record, v, path, faults);
    } catch (const JsonReadError& e) {
        faults->push_back(e.what());
    }
}

// The rules shared by both records: an object by key, an array by position,
// anything else refused. The first fault ends the reading, unless faults
// collects them.
template <class Record>
Record read_record(const Json& v, std::string_view type_name, const std::vector<Member<Record>>& members,
                   Record record, std::string_view prefix, Faults faults) {
    if (v.is_object()) {
        // Walks the table, not the JSON: unknown keys are never looked at, and the first fault
        // reported is the first in table order.
        for (const auto& m : members) {
            auto it = v.find(std::string(m.key));
            if (it != v.end()) read_member(m, record, *it, member_path(prefix, m.key), faults);
        }
        return record;
    }
    if (v.is_array()) {
        // Checked before any element is read, and thrown even in a lenient reading: eight elements
        // for the seven members of AppSettings discard the whole array, while ["mic"] sets
        // audio_source alone.
        if (v.size() > members.size())
            throw JsonReadError("invalid length " + std::to_string(v.size()) + ", expected struct " +
                                std::string(type_name) + " with " + std::to_string(members.size()) + " elements" +
                                (prefix.empty() ? "" : " at `" + std::string(prefix) + "`"));
        for (std::size_t i = 0; i < v.size(); ++i)
            read_member(members[i], record, v[i], member_path(prefix, members[i].key), faults);
        return record;
    }
    // At the top level there is no path to name, so the message ends after the struct's name; fail
    // never returns, so no value is needed after it.
    const std::string expected = "struct " + std::string(type_name);
    if (prefix.empty()) throw JsonReadError("invalid type: " + describe_json(v) + ", expected " + expected);
    fail("invalid type", v, expected, std::string(prefix));
}

// The field is a template argument, not a capture, so the lambda still converts to the function
// pointer that Member holds.
template <std::string Shortcuts::*field>
Member<Shortcuts> accelerator(std::string_view key) {
    return {key, [](Shortcuts& s, const Json& v, const std::string& path, Faults) { s.*field = read_text(v, path); }};
}

// Row order is the position in the array form, so moving or inserting a row changes what stored
// arrays mean.
const std::vector<Member<Shortcuts>>& shortcut_members() {
    static const std::vector<Member<Shortcuts>> members{
        accelerator<&Shortcuts::listen>("listen"),
        accelerator<&Shortcuts::answer>("answer"),
        accelerator<&Shortcuts::panel>("panel"),
        accelerator<&Shortcuts::notes>("notes"),
        accelerator<&Shortcuts::context>("context"),
        accelerator<&Shortcuts::hide>("hide"),
        accelerator<&Shortcuts::opacity>("opacity"),
        accelerator<&Shortcuts::opacity_up>("opacityUp"),
        accelerator<&Shortcuts::opacity_down>("opacityDown"),
        accelerator<&Shortcuts::cursor_private>("cursorPrivate"),
    };
    return members;
}

// Always starts from the default shortcuts, so a partial object gets defaults for the rest and not
// values from an earlier record.
Shortcuts read_shortcuts_at(const Json& v, std::string_view prefix, Faults faults) {
    return read_record(v, "Shortcuts", shortcut_members(), default_shortcuts(), prefix, faults);
}

const std::vector<Member<AppSettings>>& settings_members() {
    using S = AppSettings;
    static const std::vector<Member<S>> members{
        {"audioSource", [](S& s, const Json& v, const std::string& p, Faults) { s.audio_source = read_text(v, p); }},
        {"qualityMode", [](S& s, const Json& v, const std::string& p, Faults) { s.quality_mode = read_text(v, p); }},
        {"alwaysOnTop", [](S& s, const Json& v, const std::string& p, Faults) { s.always_on_top = read_flag(v, p); }},
        {"autoDeleteDays", [](S& s, const Json& v, const std::string& p, Faults) { s.auto_delete_days = read_days(v, p); }},
        {"enableNotifications",
         [](S& s, const Json& v, const std::string& p, Faults) { s.enable_notifications = read_flag(v, p); }},
        {"hasSeenTutorial", [](S& s, const Json& v, const std::string& p, Faults) { s.has_seen_tutorial = read_flag(v, p); }},
        {"shortcuts",
         [](S& s, const Json& v, const std::string& p, Faults f) { s.shortcuts = read_shortcuts_at(v, p, f); }},
    };
    return members;
}

}  // namespace

// These values also fill in for missing or unreadable members, so changing one changes how
// incomplete records read.
Shortcuts default_shortcuts() {
    return Shortcuts{
        .listen = "CommandOrControl+Shift+L",
        .answer = "CommandOrControl+Shift+I",
        .panel = "CommandOrControl+Shift+P",
        .notes = "CommandOrControl+Shift+N",
        .context = "CommandOrControl+Shift+V",
        .hide = "CommandOrControl+Shift+H",
        .opacity = "CommandOrControl+Shift+O",
        .opacity_up = "CommandOrControl+Shift+Up",
        .opacity_down = "CommandOrControl+Shift+Down",
        .cursor_private = "CommandOrControl+Shift+K",
    };
}

AppSettings default_app_settings() {
    return AppSettings{
        .audio_source = "system",
        .quality_mode = "balanced",
        .always_on_top = true,
        .auto_delete_days = 30,
        .enable_notifications = true,
        .has_seen_tutorial = false,
        .shortcuts = default_shortcuts(),
    };
}

AppSettings read_app_settings(const nlohmann::json& value) {
    return read_record(value, "AppSettings", settings_members(), default_app_settings(), "", nullptr);
}

AppSettings read_app_settings_keeping(const nlohmann::json& value, std::vector<std::string>& faults) {
    try {
        return read_record(value, "AppSettings", settings_members(), default_app_settings(), "", &faults);
    } catch (const JsonReadError& e) {
        // Reached when the value is neither object nor array, or is an array that is too long. The
        // text is appended; faults already in the list stay.
        faults.push_back(e.what());
        return default_app_settings();
    }
}

Shortcuts read_shortcuts(const nlohmann::json& value) { return read_shortcuts_at(value, "", nullptr); }

nlohmann::ordered_json to_json(const Shortcuts& s) {
    // ordered_json keeps insertion order, so the assignments below fix the order of the output.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["listen"] = s.listen;
    out["answer"] = s.answer;
    out["panel"] = s.panel;
    out["notes"] = s.notes;
    out["context"] = s.context;
    out["hide"] = s.hide;
    out["opacity"] = s.opacity;
    out["opacityUp"] = s.opacity_up;
    out["opacityDown"] = s.opacity_down;
    out["cursorPrivate"] = s.cursor_private;
    return out;
}

nlohmann::ordered_json to_json(const AppSettings& s) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["audioSource"] = s.audio_source;
    out["qualityMode"] = s.quality_mode;
    out["alwaysOnTop"] = s.always_on_top;
    out["autoDeleteDays"] = s.auto_delete_days;
    out["enableNotifications"] = s.enable_notifications;
    out["hasSeenTutorial"] = s.has_seen_tutorial;
    out["shortcuts"] = to_json(s.shortcuts);
    return out;
}

// The kinds are not the JSON keys: opacity_up here is opacityUp there. Each kind views a string
// literal and stays valid, while the accelerators are copies independent of the argument.
std::array<ShortcutRow, 10> default_shortcut_rows(const Shortcuts& s) {
    return {{
        {"listen", s.listen},
        {"answer", s.answer},
        {"panel", s.panel},
        {"notes", s.notes},
        {"context", s.context},
        {"hide", s.hide},
        {"opacity", s.opacity},
        {"opacity_up", s.opacity_up},
        {"opacity_down", s.opacity_down},
        {"cursor_private", s.cursor_private},
    }};
}

}  // namespace vorn::settings
