/*
 * Checks the permission manifests, the command table resolved from them, and the glob matcher for
 * window labels. Most tests read one shared set of tables, built on first use by tables() and
 * never changed, and reach single entries through manifest() and permission(). The checks follow
 * the data: first what each area defines, then which command keys the capability grants, then what
 * allows() answers for a key, a window label and a local or remote page. The test that damages a
 * manifest builds its own copy, so the shared tables stay intact whatever order the tests run in.
 */
#include "config/permission_manifest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorn::config {
namespace {

// Joins without adding a separator, so the prefix must bring its own bar: "plugin:path|" and
// "join" give "plugin:path|join". The order of the commands is kept.
std::vector<std::string> prefixed(const std::string& prefix, const std::vector<std::string>& commands) {
    std::vector<std::string> keys;
    for (const auto& c : commands) keys.push_back(prefix + c);
    return keys;
}

// The keys the one capability must grant, written out independently of the
// manifests so that a slip in either shows up here.
std::vector<std::string> expected_keys() {
    // The order matters as much as the content, because the result is compared as a vector with
    // the table's keys in iteration order. Groups and the names inside them are sorted, so a new
    // key belongs at its sorted place and not at the end.
    std::vector<std::vector<std::string>> groups = {
        {"plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
         "plugin:app|remove_listener", "plugin:app|shell_version", "plugin:app|supports_multiple_windows",
         "plugin:app|version"},
        {"plugin:dialog|open"},
        {"plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten"},
        {"plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba",
         "plugin:image|size"},
        prefixed("plugin:menu|",
                 {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                  "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                  "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                  "set_checked", "set_enabled", "set_icon", "set_text", "text"}),
        prefixed("plugin:path|", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                                  "resolve_directory"}),
        {"plugin:process|restart"},
        {"plugin:resources|close"},
        prefixed("plugin:tray|", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                                  "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                                  "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}),
        {"plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
         "plugin:webview|webview_position", "plugin:webview|webview_size"},
        prefixed("plugin:window|",
                 {"activity_name", "available_monitors", "center", "current_monitor", "cursor_position",
                  "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
                  "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
                  "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
                  "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor",
                  "scene_identifier", "set_position", "set_size", "show", "start_dragging", "theme", "title"}),
    };
    std::vector<std::string> keys;
    for (const auto& g : groups) keys.insert(keys.end(), g.begin(), g.end());
    return keys;
}

// Built on the first call and kept until the program ends, so references into it, such as those
// from manifest() and permission(), stay valid across tests. Being const, it cannot be altered by
// one test at the expense of another.
const PermissionTables& tables() {
    static const PermissionTables t = build_permission_tables();
    return t;
}

// Searches the list of pairs by name. The loop must bind by reference, since a copied pair would
// leave the returned reference dangling. An unknown area throws, so a misspelt name fails the test
// at once.
const PermissionManifest& manifest(const std::string& area) {
    for (const auto& [name, m] : tables().manifests)
        if (name == area) return m;
    throw std::out_of_range(area);
}

// Uses at(), which throws on an unknown id, where operator[] would not even compile on a const
// map.
const Permission& permission(const std::string& area, const std::string& id) {
    return manifest(area).permissions.at(id);
}

using Strings = std::vector<std::string>;

TEST(PermissionManifests, BuildsTheEighteenAreasInOrder) {
    Strings areas;
    for (const auto& [name, m] : tables().manifests) areas.push_back(name);
    EXPECT_EQ(areas, (Strings{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                              "core:resources", "core:tray", "core:webview", "core:window", "deep-link", "dialog",
                              "global-shortcut", "log", "opener", "process", "store", "updater"}));
    // The umbrella area "core" has a default set but no permissions of its own, while
    // "global-shortcut" has permissions but grants none by default. Both are valid and must not be
    // taken for a failed load.
    for (const auto& [name, m] : tables().manifests) EXPECT_EQ(m.default_set.name, "default") << name;
    EXPECT_TRUE(manifest("core").permissions.empty());
    EXPECT_TRUE(manifest("global-shortcut").default_set.permissions.empty());
}

TEST(PermissionManifests, EveryAreaHasAnAllowAndDenyPerCommand) {
    struct Case {
        const char* area;
        std::size_t permissions;  // two per command, plus the named exceptions
    };
    // The figures are totals of allow and deny entries: 156 for "core:window" means 78 commands.
    // The odd 7 for "opener" is three pairs plus "allow-default-urls", which has no deny twin.
    // "core" is left out because it has no permissions.
    const Case cases[] = {
        {"core:app", 30},  {"core:event", 8},   {"core:image", 10},      {"core:menu", 44},
        {"core:path", 16}, {"core:resources", 2}, {"core:tray", 24},     {"core:webview", 36},
        {"core:window", 156}, {"deep-link", 8},   {"dialog", 10},        {"global-shortcut", 10},
        {"log", 2},        {"opener", 7},        {"process", 4},         {"store", 28},
        {"updater", 8},
    };
    for (const auto& c : cases) EXPECT_EQ(manifest(c.area).permissions.size(), c.permissions) << c.area;
}

TEST(PermissionManifests, NamesPermissionsAfterTheirCommand) {
    struct Case {
        const char* area;
        const char* identifier;
        Strings allowed;
        Strings denied;
    };
    // Identifiers use hyphens and commands use underscores, so "allow-set-size" allows "set_size".
    // The dialog rows are the exception to that rule: ask and confirm both act on the command
    // "message". "allow-default-urls" names no command at all, only a scope.
    const Case cases[] = {
        {"core:window", "allow-set-size", {"set_size"}, {}},
        {"core:window", "deny-set-size", {}, {"set_size"}},
        {"core:window", "allow-set-visible-on-all-workspaces", {"set_visible_on_all_workspaces"}, {}},
        {"core:event", "allow-emit-to", {"emit_to"}, {}},
        {"updater", "deny-download-and-install", {}, {"download_and_install"}},
        {"dialog", "allow-ask", {"message"}, {}},
        {"dialog", "allow-confirm", {"message"}, {}},
        {"dialog", "deny-ask", {}, {"message"}},
        {"dialog", "deny-confirm", {}, {"message"}},
        {"dialog", "allow-message", {"message"}, {}},
        {"opener", "allow-default-urls", {}, {}},
    };
    for (const auto& c : cases) {
        const auto& p = permission(c.area, c.identifier);
        // The identifier is stored in the entry as well as being its map key, so the two have to
        // agree.
        EXPECT_EQ(p.identifier, c.identifier);
        EXPECT_EQ(p.commands_allowed, c.allowed) << c.area << " " << c.identifier;
        EXPECT_EQ(p.commands_denied, c.denied) << c.area << " " << c.identifier;
    }
    EXPECT_FALSE(manifest("opener").permissions.contains("deny-default-urls"));
}

TEST(PermissionManifests, OnlyTheDefaultUrlsCarryAScope) {
    const auto& urls = permission("opener", "allow-default-urls");
    // Has to stop the test when the scope is absent, because the comparison below dereferences the
    // optional.
    ASSERT_TRUE(urls.scope_allow.has_value());
    const std::vector<nlohmann::json> expected = {
        {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    EXPECT_EQ(*urls.scope_allow, expected);
    for (const auto& [area, m] : tables().manifests) {
        for (const auto& [id, p] : m.permissions) {
            EXPECT_FALSE(p.scope_deny.has_value()) << area << ":" << id;
            // Compares addresses, not contents, to skip this one entry. That works because both
            // references lead into the same shared tables; a copy of the permission would have
            // another address and the check would wrongly fail on it.
            if (&p != &urls) {
                EXPECT_FALSE(p.scope_allow.has_value()) << area << ":" << id;
            }
        }
    }
}

TEST(PermissionManifests, DefaultSetsKeepTheirStoredOrderAndNameOwnPermissions) {
    // Compared as a vector because the stored order is part of the contract. It is not
    // alphabetical: "allow-resolve-directory" comes first and "allow-is-absolute" last.
    EXPECT_EQ(manifest("core:path").default_set.permissions,
              (Strings{"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
                       "allow-extname", "allow-basename", "allow-is-absolute"}));
    EXPECT_EQ(manifest("dialog").default_set.permissions, (Strings{"allow-message", "allow-save", "allow-open"}));
    const auto& menu = manifest("core:menu").default_set.permissions;
    // Stops here on a wrong size, as front() and back() on an empty vector are undefined.
    ASSERT_EQ(menu.size(), 22u);
    EXPECT_EQ(menu.front(), "allow-new");
    EXPECT_EQ(menu.back(), "allow-set-icon");
    EXPECT_EQ(manifest("core:window").default_set.permissions.size(), 28u);
    for (const auto& [area, m] : tables().manifests) {
        // "core" has an empty permission map, so no id in its default set could be found there. In
        // the other areas a default set may name only permissions of the same area.
        if (area == "core") continue;
        for (const auto& id : m.default_set.permissions)
            EXPECT_TRUE(m.permissions.contains(id)) << area << " default set names unknown " << id;
    }
}

TEST(AllowedCommandTable, HoldsExactlyTheCapabilitysKeysInOrder) {
    Strings keys;
    for (const auto& [key, grants] : tables().allowed_commands) keys.push_back(key);
    EXPECT_EQ(keys, expected_keys());
    // Catches a key added to or dropped from both lists alike, which the comparison above would
    // pass. The groups add up as 8 + 1 + 4 + 5 + 22 + 8 + 1 + 1 + 12 + 4 + 34 = 100.
    EXPECT_EQ(keys.size(), 100u);
}

TEST(AllowedCommandTable, GrantsTwiceOnlyWhatTwoPermissionsName) {
    // These keys are named by two of the capability's permissions, and the table keeps one grant
    // for each instead of merging them. The total below follows from it: 96 keys with one grant
    // and 4 with two make 96 + 8 = 104.
    const std::set<std::string> doubled = {"plugin:window|current_monitor", "plugin:window|inner_size",
                                           "plugin:window|primary_monitor", "plugin:window|scale_factor"};
    std::size_t grants = 0;
    for (const auto& [key, list] : tables().allowed_commands) {
        grants += list.size();
        // An ASSERT, since a wrong length makes the later checks on this key meaningless. The same
        // goes for the pattern count below, which guards the access to element 0.
        ASSERT_EQ(list.size(), doubled.contains(key) ? 2u : 1u) << key;
        for (const auto& grant : list) {
            EXPECT_EQ(grant.execution_context.kind, ExecutionContext::Kind::local) << key;
            ASSERT_EQ(grant.window_patterns.size(), 1u) << key;
            EXPECT_EQ(grant.window_patterns[0].text(), "*") << key;
            EXPECT_TRUE(grant.webview_patterns.empty()) << key;
            EXPECT_FALSE(grant.scope.has_value()) << key;
        }
        if (list.size() == 2) {
            EXPECT_EQ(list[0], list[1]) << key;
        }
    }
    EXPECT_EQ(grants, 104u);
}

TEST(PermissionTables, AllowsTheGrantedKeysFromEveryWindow) {
    // The empty label belongs here because the only window pattern is "*", which also matches an
    // empty text. "scale_factor" stands for the keys with two grants.
    for (const char* label : {"main", "detached-note-abc", "settings", ""}) {
        EXPECT_TRUE(tables().allows("plugin:window|start_dragging", label, true)) << label;
        EXPECT_TRUE(tables().allows("plugin:window|scale_factor", label, true)) << label;
        EXPECT_TRUE(tables().allows("plugin:dialog|open", label, true)) << label;
        EXPECT_TRUE(tables().allows("plugin:process|restart", label, true)) << label;
    }
}

TEST(PermissionTables, RefusesKeysOutsideTheCapability) {
    // Several of these are near misses. "plugin:dialog|message" has a permission in its manifest
    // that the capability does not grant, the trailing space shows that keys are matched exactly,
    // and the last one shows that the "core:" of an area name is not part of the key.
    Strings refused = {"plugin:window|close", "plugin:window|set_always_on_top",
                       "plugin:webview|create_webview_window", "plugin:opener|open_url",
                       "plugin:dialog|message", "plugin:process|exit", "plugin:window|start_dragging ",
                       "plugin:core:window|start_dragging"};
    for (const auto& [id, p] : manifest("store").permissions)
        for (const auto& command : p.commands_allowed) refused.push_back("plugin:store|" + command);
    // Proves that the loop above really added store commands, since the list starts with only
    // eight entries. With one command for each of the fourteen allow entries it reaches 22.
    ASSERT_GT(refused.size(), 20u);
    for (const auto& key : refused) EXPECT_FALSE(tables().allows(key, "main", true)) << key;
    // The opener's own defaults would allow it; the capability does not take them.
    const auto& opener_defaults = manifest("opener").default_set.permissions;
    EXPECT_NE(std::find(opener_defaults.begin(), opener_defaults.end(), "allow-open-url"), opener_defaults.end());
}

TEST(PermissionTables, RefusesEveryKeyToARemotePage) {
    // Takes the very keys that are granted locally and changes only the last argument, so the
    // refusal can come from nothing but the page being remote. Every grant has the local execution
    // context.
    for (const auto& key : expected_keys()) EXPECT_FALSE(tables().allows(key, "main", false)) << key;
}

TEST(PermissionTables, ChecksOnlyShellAndPluginCommands) {
    EXPECT_TRUE(requires_check("plugin:window|close"));
    EXPECT_TRUE(requires_check("plugin:store|get"));
    EXPECT_FALSE(requires_check("quit"));
    EXPECT_FALSE(requires_check("get_manual_notes"));
    // The bare word without a colon is not a plugin key, so it counts as a command of the app
    // itself, like "quit", and needs no check.
    EXPECT_FALSE(requires_check("plugin"));
    EXPECT_EQ(acl_refusal("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
}

TEST(PermissionTables, CapabilityNamingAnUnknownPermissionFailsToResolve) {
    auto manifests = build_permission_manifests();
    // Binds by non-const reference so that the erase reaches the local manifests. The capability
    // still names the erased permission, and resolving must then throw instead of quietly granting
    // less.
    for (auto& [area, m] : manifests)
        if (area == "core:window") m.permissions.erase("allow-start-dragging");
    EXPECT_THROW(resolve_capability(manifests), std::invalid_argument);
}

TEST(GlobPattern, MatchesStarsSinglesAndClasses) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    // A pattern must cover the whole text and is case-sensitive. A star may match nothing, so
    // "detached-note-*" takes "detached-note-" but not the text without the last hyphen. In
    // "a*b*c" on "aXbYbZc" a star has to run past one of the two b's. Inside brackets a star is an
    // ordinary character, and so is a hyphen at either end.
    const Case cases[] = {
        {"*", "", true},
        {"*", "detached-note-abc", true},
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"detached-note-*", "detached-note-abc", true},
        {"detached-note-*", "detached-note-", true},
        {"detached-note-*", "detached-note", false},
        {"*-note-*", "detached-note-x", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"**x", "abx", true},
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"note-??", "note-12", true},
        {"note-??", "note-1", false},
        {"[abc]", "b", true},
        {"[abc]", "d", false},
        {"[a-c]x", "cx", true},
        {"[a-c]x", "dx", false},
        {"[!a-c]", "d", true},
        {"[!a-c]", "a", false},
        {"[-a]", "-", true},
        {"[a-]", "-", true},
        {"[*]", "*", true},
        {"[*]", "a", false},
        {"*[0-9]", "window7", true},
        {"*[0-9]", "window", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GlobPattern::compile(c.pattern).matches(c.text), c.matches)
            << "'" << c.pattern << "' on '" << c.text << "'";
}

TEST(GlobPattern, RefusesMalformedPatterns) {
    // Covers classes that are never closed, classes with no members, also after "!", and ranges
    // that run backwards. The error comes from compile(), so a bad pattern never gets as far as
    // matching.
    for (const char* bad : {"[", "[abc", "main[", "[]", "[!]", "[z-a]", "x[9-0]*"})
        EXPECT_THROW(GlobPattern::compile(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace vorn::config
