/*
 * Defines which commands each area has and which permissions allow or deny them, then decides
 * which ones the windows may call. The manifests are built first; resolve_capability follows the
 * references of one fixed capability through them and turns the permissions it reaches into a
 * table from command key to grants. PermissionTables::allows then answers from that table alone,
 * matching the window label against glob patterns. A reference to an unknown area or permission
 * throws while the tables are built, not when a command is checked.
 */
#include "config/permission_manifest.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace vorn::config {
namespace {

using Token = GlobPattern::Token;

// Compares as unsigned bytes, since plain char may be signed and would then place bytes above 127
// before the ASCII ones.
bool byte_in(char c, char low, char high) {
    const auto u = static_cast<unsigned char>(c);
    return static_cast<unsigned char>(low) <= u && u <= static_cast<unsigned char>(high);
}

// Parses the class that opens at pattern[open]; returns the index after its "]".
std::size_t parse_class(std::string_view pattern, std::size_t open, Token& token) {
    auto malformed = [&](const char* why) {
        return std::invalid_argument("malformed window pattern (" + std::string(why) + "): " + std::string(pattern));
    };
    token.kind = Token::Kind::char_class;
    std::size_t i = open + 1;
    // An exclamation mark negates only in first place; in "[a!]" it is an ordinary member.
    if (i < pattern.size() && pattern[i] == '!') {
        token.negated = true;
        ++i;
    }
    while (i < pattern.size() && pattern[i] != ']') {
        const char low = pattern[i];
        // A hyphen makes a range only between two members. "[a-c]" stores the pair (a, c), while
        // "[a-]" stores a and the hyphen as single characters, each as a range of one.
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            const char high = pattern[i + 2];
            // With 0 as the lower bound this just asks whether low <= high in unsigned order, so
            // "[c-a]" throws.
            if (!byte_in(low, 0, high)) throw malformed("reversed range");
            token.ranges.emplace_back(low, high);
            i += 3;
        } else {
            token.ranges.emplace_back(low, low);
            ++i;
        }
    }
    // The missing bracket is tested before the empty list, so "[" reports an unclosed class and
    // "[]" or "[!]" an empty one. A closing bracket ends the class wherever it stands and so
    // cannot be a member.
    if (i == pattern.size()) throw malformed("unclosed class");
    if (token.ranges.empty()) throw malformed("empty class");
    return i + 1;
}

bool token_matches(const Token& token, char c) {
    switch (token.kind) {
    case Token::Kind::literal:
        return token.literal == c;
    case Token::Kind::any_char:
        return true;
    case Token::Kind::char_class: {
        const bool inside = std::any_of(token.ranges.begin(), token.ranges.end(),
                                        [c](const auto& r) { return byte_in(c, r.first, r.second); });
        // The inequality flips the result for a negated class: a character inside "[!a-c]" gives
        // true != true, hence no match.
        return inside != token.negated;
    }
    // A star has no single-character answer; GlobPattern::matches handles it before it gets here.
    case Token::Kind::any_run:
        break;
    }
    return false;
}

// --- The manifests -------------------------------------------------------

std::string hyphenated(std::string_view command) {
    std::string id(command);
    std::replace(id.begin(), id.end(), '_', '-');
    return id;
}

void add_permission(PermissionManifest& manifest, Permission permission) {
    // The key is copied out first because the permission, with its identifier, is moved into the
    // map in the same call.
    auto id = permission.identifier;
    manifest.permissions.emplace(std::move(id), std::move(permission));
}

// The naming rule: "allow-set-size" allows set_size, "deny-set-size" denies it.
void add_allow_and_deny(PermissionManifest& manifest, std::string_view id_stem, std::string_view command) {
    // The stem and the command are separate so that several permission names can lead to one
    // command, as the dialog area needs. Just the stem is hyphenated; the command keeps its
    // underscores, because command_key uses it verbatim.
    const std::string stem = hyphenated(id_stem);
    add_permission(manifest, {"allow-" + stem, {std::string(command)}, {}, std::nullopt, std::nullopt});
    add_permission(manifest, {"deny-" + stem, {}, {std::string(command)}, std::nullopt, std::nullopt});
}

using Names = std::vector<std::string_view>;

// Gives each command an allow and a deny permission. The default set is stored as plain names and
// not compared with the commands, so a misspelled member shows up as an exception in expand once a
// capability reaches that set.
PermissionManifest make_manifest(const Names& commands, const Names& default_set) {
    PermissionManifest manifest;
    manifest.default_set.name = "default";
    manifest.default_set.permissions.assign(default_set.begin(), default_set.end());
    for (auto command : commands) add_allow_and_deny(manifest, command, command);
    return manifest;
}

// For areas whose default set allows every command, in the commands' order.
PermissionManifest make_all_allowed_manifest(const Names& commands) {
    // Takes the names from the command list itself, so the default set cannot drift from it: a
    // command added to such an area is allowed by default at once.
    std::vector<std::string> ids;
    for (auto command : commands) ids.push_back("allow-" + hyphenated(command));
    PermissionManifest manifest = make_manifest(commands, {});
    manifest.default_set.permissions = std::move(ids);
    return manifest;
}

// Has no commands of its own. Its default set names the default sets of nine other areas by full
// reference, so "core:default" in the capability pulls in all nine. An area added under "core:"
// stays out until it is listed here.
PermissionManifest core_manifest() {
    return make_manifest({}, {"core:path:default", "core:event:default", "core:window:default",
                              "core:webview:default", "core:app:default", "core:image:default",
                              "core:resources:default", "core:menu:default", "core:tray:default"});
}

// The default set covers the queries and the listener commands. Hiding or showing the app, its
// theme, the dock and the data stores need a permission by name.
PermissionManifest app_manifest() {
    return make_manifest(
        {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier",
         "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
         "shell_version", "supports_multiple_windows", "version"},
        {"allow-version", "allow-name", "allow-shell-version", "allow-identifier", "allow-bundle-type",
         "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"});
}

// The default set covers all four commands, listed in another order than the commands; order has
// no effect on what is allowed.
PermissionManifest event_manifest() {
    return make_manifest({"emit", "emit_to", "listen", "unlisten"},
                         {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"});
}

PermissionManifest image_manifest() {
    return make_manifest({"from_bytes", "from_path", "new", "rgba", "size"},
                         {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"});
}

// "core:default" includes this area, so a command added here becomes callable from local pages
// without any change to the capability.
PermissionManifest menu_manifest() {
    return make_all_allowed_manifest(
        {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
         "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
         "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"});
}

PermissionManifest path_manifest() {
    return make_manifest({"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                          "resolve_directory"},
                         {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
                          "allow-extname", "allow-basename", "allow-is-absolute"});
}

PermissionManifest resources_manifest() { return make_manifest({"close"}, {"allow-close"}); }

PermissionManifest tray_manifest() {
    return make_all_allowed_manifest({"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip",
                                      "set_title", "set_visible", "set_temp_dir_path", "set_icon_as_template",
                                      "set_icon_with_as_template", "set_show_menu_on_left_click"});
}

// The default set takes in three queries and the devtools toggle. Creating, closing, moving or
// resizing a webview is left out, and the capability grants none of it by name.
PermissionManifest webview_manifest() {
    return make_manifest(
        {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
         "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
         "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
         "webview_hide", "webview_position", "webview_show", "webview_size"},
        {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"});
}

// Apart from internal_toggle_maximize, the default set only reads state. Commands that change a
// window, such as set_size or hide, must be named in the capability; set_fullscreen is not, so it
// gets no table entry and is refused.
PermissionManifest window_manifest() {
    return make_manifest(
        {"activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
         "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
         "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
         "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
         "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
         "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top",
         "set_background_color", "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
         "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
         "set_effects", "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon",
         "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
         "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
         "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
         "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
         "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
        {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
         "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
         "allow-is-focused", "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable",
         "allow-is-minimizable", "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title",
         "allow-current-monitor", "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
         "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
         "allow-scene-identifier", "allow-internal-toggle-maximize"});
}

// The capability does not mention this area, so none of its commands, not even get_current,
// reaches the allowed table. The default set takes effect only once a capability refers to it.
PermissionManifest deep_link_manifest() {
    return make_manifest({"get_current", "is_registered", "register", "unregister"}, {"allow-get-current"});
}

PermissionManifest dialog_manifest() {
    // The capability asks for dialog:allow-open alone, which yields the key "plugin:dialog|open";
    // message and save stay refused although the default set lists them.
    auto manifest = make_manifest({"message", "open", "save"}, {"allow-message", "allow-save", "allow-open"});
    // Ask and confirm are message boxes with other buttons; the plug-in has
    // one command for all three.
    add_allow_and_deny(manifest, "ask", "message");
    // Allowing "dialog:allow-confirm" would therefore grant "plugin:dialog|message" and with it
    // plain messages and questions too, since the table knows commands, not permission names.
    add_allow_and_deny(manifest, "confirm", "message");
    return manifest;
}

// The empty default set means that a reference to "global-shortcut:default" is valid but grants
// nothing; each command needs its own permission.
PermissionManifest global_shortcut_manifest() {
    return make_manifest({"is_registered", "register", "register_all", "unregister", "unregister_all"}, {});
}

PermissionManifest log_manifest() { return make_manifest({"log"}, {"allow-log"}); }

PermissionManifest opener_manifest() {
    // The default set may name allow-default-urls before it exists, because members are looked up
    // in expand, after the finished manifest has been returned.
    auto manifest = make_manifest({"open_path", "open_url", "reveal_item_in_dir"},
                                  {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
    std::vector<nlohmann::json> urls;
    // The double braces build a JSON object, for example {"url": "tel:*"}, rather than an array.
    for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) urls.push_back({{"url", url}});
    // Allows and denies no command, so resolving it adds no key to the table; it carries just the
    // list of addresses.
    add_permission(manifest, {"allow-default-urls", {}, {}, std::move(urls), std::nullopt});
    return manifest;
}

// The default set has both commands, but the capability names allow-restart alone, so exit is
// refused.
PermissionManifest process_manifest() { return make_manifest({"exit", "restart"}, {"allow-exit", "allow-restart"}); }

PermissionManifest store_manifest() {
    return make_manifest({"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload",
                          "reset", "save", "set", "values"},
                         {"allow-load", "allow-get-store", "allow-set", "allow-get", "allow-has", "allow-delete",
                          "allow-clear", "allow-reset", "allow-keys", "allow-values", "allow-entries",
                          "allow-length", "allow-reload", "allow-save"});
}

// Listing an area here makes its permissions known, not granted: no updater command enters the
// table while the capability leaves the area out.
PermissionManifest updater_manifest() {
    return make_manifest({"check", "download", "download_and_install", "install"},
                         {"allow-check", "allow-download", "allow-install", "allow-download-and-install"});
}

// --- The capability ------------------------------------------------------

constexpr std::string_view k_capability_window = "*";

// The window defaults lack the chrome's move, size, show and hide commands;
// the monitor and size queries are granted again by name.
constexpr std::array<std::string_view, 13> k_capability_permissions = {
    "core:default",
    "core:window:allow-center",
    "core:window:allow-hide",
    "core:window:allow-set-position",
    "core:window:allow-set-size",
    "core:window:allow-show",
    "core:window:allow-start-dragging",
    "core:window:allow-current-monitor",
    "core:window:allow-inner-size",
    "core:window:allow-primary-monitor",
    "core:window:allow-scale-factor",
    "dialog:allow-open",
    "process:allow-restart",
};

// Points into the manifests instead of copying, so these entries are valid only while the
// manifests stay alive and unchanged. The area travels along because command_key needs it to form
// the key.
struct ResolvedPermission {
    std::string area;
    const Permission* permission;
};

const PermissionManifest& find_manifest(const PermissionManifests& manifests, std::string_view area) {
    auto it = std::find_if(manifests.begin(), manifests.end(), [&](const auto& m) { return m.first == area; });
    // An unknown area is an error rather than an empty result, so a typo in the capability cannot
    // silently drop a permission.
    if (it == manifests.end()) throw std::invalid_argument("unknown permission area: " + std::string(area));
    return it->second;
}

// Declared ahead because expand and expand_reference call each other. There is no guard against
// cycles, so default sets must not lead back to themselves; here only the core set refers to other
// areas, and those sets name their own permissions.
void expand_reference(const PermissionManifests& manifests, std::string_view reference,
                      std::vector<ResolvedPermission>& out);

// Sets name other sets by full reference, or permissions of their own area.
void expand(const PermissionManifests& manifests, std::string_view area, std::string_view identifier,
            std::vector<ResolvedPermission>& out) {
    const auto& manifest = find_manifest(manifests, area);
    // The set's name is tested before the permissions, so a permission called "default" could
    // never be reached.
    if (identifier == manifest.default_set.name) {
        for (const auto& member : manifest.default_set.permissions) {
            // A colon marks a full reference such as "core:path:default"; without one, as in
            // "allow-title", the member is looked up in the current area.
            if (member.find(':') != std::string::npos)
                expand_reference(manifests, member, out);
            else
                expand(manifests, area, member, out);
        }
        return;
    }
    auto it = manifest.permissions.find(std::string(identifier));
    if (it == manifest.permissions.end())
        throw std::invalid_argument("unknown permission: " + std::string(area) + ":" + std::string(identifier));
    // Duplicates are kept. allow-scale-factor arrives through "core:default" and again by its own
    // name, which gives two entries.
    out.push_back({std::string(area), &it->second});
}

// "core:window:allow-center" names the permission allow-center of the area
// core:window; the identifier is what follows the last colon.
void expand_reference(const PermissionManifests& manifests, std::string_view reference,
                      std::vector<ResolvedPermission>& out) {
    // The search runs from the right because areas may contain colons: splitting at the first one
    // would turn "core:window:allow-center" into area "core" and an unknown identifier.
    const auto colon = reference.rfind(':');
    if (colon == std::string_view::npos)
        throw std::invalid_argument("permission reference without area: " + std::string(reference));
    expand(manifests, reference.substr(0, colon), reference.substr(colon + 1), out);
}

std::string command_key(std::string_view area, std::string_view command) {
    constexpr std::string_view core_prefix = "core:";
    // Core areas lose their prefix, so "core:window" with set_size becomes
    // "plugin:window|set_size", while "dialog" stays as it is. A new area must therefore not match
    // a core area's short name, or the two would share keys.
    if (area.starts_with(core_prefix)) area.remove_prefix(core_prefix.size());
    return "plugin:" + std::string(area) + "|" + std::string(command);
}

// Each grant holds for local pages in a window of any label, as the pattern is a lone star.
// Narrowing that pattern narrows every command of the capability together.
CommandGrant make_grant() {
    CommandGrant grant;
    grant.execution_context.kind = ExecutionContext::Kind::local;
    grant.window_patterns.push_back(GlobPattern::compile(k_capability_window));
    return grant;
}

}  // namespace

GlobPattern GlobPattern::compile(std::string_view pattern) {
    GlobPattern glob;
    glob.m_text = std::string(pattern);
    // The loop header does not advance i; each case moves it past what it has read. An empty
    // pattern leaves no tokens and matches only empty text.
    for (std::size_t i = 0; i < pattern.size();) {
        Token token;
        switch (pattern[i]) {
        case '*':
            // Must come before the continue below, or a second star would be read again forever.
            ++i;
            // A run of stars matches what one star matches.
            if (!glob.m_tokens.empty() && glob.m_tokens.back().kind == Token::Kind::any_run) continue;
            token.kind = Token::Kind::any_run;
            break;
        case '?':
            token.kind = Token::Kind::any_char;
            ++i;
            break;
        // Pattern text has no escape character, so a literal star or question mark is written as a
        // class, "[*]" or "[?]".
        case '[':
            i = parse_class(pattern, i, token);
            break;
        // A closing bracket outside a class lands here and stands for itself.
        default:
            token.literal = pattern[i++];
            break;
        }
        glob.m_tokens.push_back(std::move(token));
    }
    return glob;
}

bool GlobPattern::matches(std::string_view text) const {
    // Every token but a star takes exactly one character, so only the last
    // star seen ever needs to take more: backtrack to it and let it grow.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    // t walks the tokens and s the text, while star_end marks where the text taken by the last
    // star ends. For "*ab" on "aab" the star first takes nothing, b fails against the second a,
    // the star then takes one character, and "ab" fits the rest. Matching works on bytes, so a
    // question mark covers one byte of a multi-byte UTF-8 character.
    std::size_t t = 0, s = 0, star = none, star_end = 0;
    while (s < text.size()) {
        // Has to be tested first, since token_matches says no to a star. The star starts out
        // taking nothing, and its place is remembered for a later retry.
        if (t < m_tokens.size() && m_tokens[t].kind == Token::Kind::any_run) {
            star = t++;
            star_end = s;
        } else if (t < m_tokens.size() && token_matches(m_tokens[t], text[s])) {
            ++t;
            ++s;
        } else if (star != none) {
            // Gives the star one more character and restarts the tokens after it. star_end grows
            // on each retry, so the loop ends at the latest when the text runs out.
            t = star + 1;
            s = ++star_end;
        } else {
            return false;
        }
    }
    while (t < m_tokens.size() && m_tokens[t].kind == Token::Kind::any_run) ++t;
    // The whole text must be used up by the whole pattern. Stars left over match nothing and were
    // skipped above; any other token left over, as in "main?" on "main", means no match.
    return t == m_tokens.size();
}

PermissionManifests build_permission_manifests() {
    PermissionManifests manifests;
    // One slot per area below; the number only saves reallocations and limits nothing. The names
    // given here are the ones that permission references and command_key use.
    manifests.reserve(18);
    manifests.emplace_back("core", core_manifest());
    manifests.emplace_back("core:app", app_manifest());
    manifests.emplace_back("core:event", event_manifest());
    manifests.emplace_back("core:image", image_manifest());
    manifests.emplace_back("core:menu", menu_manifest());
    manifests.emplace_back("core:path", path_manifest());
    manifests.emplace_back("core:resources", resources_manifest());
    manifests.emplace_back("core:tray", tray_manifest());
    manifests.emplace_back("core:webview", webview_manifest());
    manifests.emplace_back("core:window", window_manifest());
    manifests.emplace_back("deep-link", deep_link_manifest());
    manifests.emplace_back("dialog", dialog_manifest());
    manifests.emplace_back("global-shortcut", global_shortcut_manifest());
    manifests.emplace_back("log", log_manifest());
    manifests.emplace_back("opener", opener_manifest());
    manifests.emplace_back("process", process_manifest());
    manifests.emplace_back("store", store_manifest());
    manifests.emplace_back("updater", updater_manifest());
    return manifests;
}

AllowedCommandTable resolve_capability(const PermissionManifests& manifests) {
    // The references are expanded completely before the table is built, so a bad one throws before
    // any grant exists.
    std::vector<ResolvedPermission> resolved;
    for (auto reference : k_capability_permissions) expand_reference(manifests, reference, resolved);

    // Permissions reached twice append a second grant under the same key, as for
    // "plugin:window|scale_factor". That is harmless, because allows needs just one grant that
    // fits.
    AllowedCommandTable table;
    for (const auto& [area, permission] : resolved) {
        // The table has no place for denials, and the capability lists none.
        if (!permission->commands_denied.empty())
            throw std::invalid_argument("capability denies commands through " + permission->identifier);
        // A grant per command, compiled afresh, so every grant owns its patterns.
        for (const auto& command : permission->commands_allowed)
            table[command_key(area, command)].push_back(make_grant());
    }
    return table;
}

bool PermissionTables::allows(std::string_view key, std::string_view window_label, bool local_page) const {
    // Absence means refusal: a command that no capability permission reached has no entry,
    // whatever its manifest says. The key must have the exact form that command_key builds.
    auto it = allowed_commands.find(key);
    if (it == allowed_commands.end()) return false;
    // One fitting grant is enough, and a grant fits if one of its patterns matches the label. For
    // "plugin:window|hide" from a local page in window "main" the star matches and the answer is
    // true; the same call from a page that is not local is refused.
    return std::any_of(it->second.begin(), it->second.end(), [&](const CommandGrant& grant) {
        // A remote grant would need the page's address; the capability grants none.
        if (grant.execution_context.kind != ExecutionContext::Kind::local || !local_page) return false;
        return std::any_of(grant.window_patterns.begin(), grant.window_patterns.end(),
                           [&](const GlobPattern& p) { return p.matches(window_label); });
    });
}

PermissionTables build_permission_tables() {
    PermissionTables tables;
    // The manifests must be in place before the next line resolves them. The finished table keeps
    // no pointers into them, since its keys are new strings and its grants own their patterns.
    tables.manifests = build_permission_manifests();
    tables.allowed_commands = resolve_capability(tables.manifests);
    return tables;
}

// The same prefix that command_key writes. Keys without it have no table entry, so allows would
// refuse them; a caller has to ask here first whether the table applies to a key at all.
bool requires_check(std::string_view key) { return key.starts_with("plugin:"); }

// Puts the full key into the text, for example "Command plugin:process|exit not allowed by ACL",
// so the refused area and command can be read from the message.
std::string acl_refusal(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

}  // namespace vorn::config
