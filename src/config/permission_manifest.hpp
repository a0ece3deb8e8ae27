#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::config {

// A window-label pattern, parsed once so that a bridge call only walks tokens.
// `*` matches any run of characters, `?` one character, `[a-z_]` one
// character of a class and `[!...]` one character outside it. Every other
// character stands for itself.
class GlobPattern {
public:
    // Throws std::invalid_argument on an unclosed or empty class or a
    // reversed range.
    static GlobPattern compile(std::string_view pattern);

    bool matches(std::string_view text) const;
    const std::string& text() const { return m_text; }

    struct Token {
        enum class Kind { literal, any_char, any_run, char_class };
        Kind kind = Kind::literal;
        char literal = 0;
        bool negated = false;
        std::vector<std::pair<char, char>> ranges;  // inclusive
        bool operator==(const Token&) const = default;
    };

    bool operator==(const GlobPattern&) const = default;

private:
    std::string m_text;
    std::vector<Token> m_tokens;
};

struct Permission {
    std::string identifier;
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
    std::optional<std::vector<nlohmann::json>> scope_allow;
    std::optional<std::vector<nlohmann::json>> scope_deny;  // no permission here has one
};

struct PermissionSet {
    std::string name;
    // Either identifiers of the same area ("allow-listen") or another area's
    // set ("core:path:default").
    std::vector<std::string> permissions;
};

struct PermissionManifest {
    PermissionSet default_set;
    std::map<std::string, Permission> permissions;
};

// Areas in the order the context builds them.
using PermissionManifests = std::vector<std::pair<std::string, PermissionManifest>>;

struct ExecutionContext {
    enum class Kind { local, remote };
    Kind kind = Kind::local;
    std::string remote_url_pattern;  // only for remote
    bool operator==(const ExecutionContext&) const = default;
};

struct CommandGrant {
    ExecutionContext execution_context;
    std::vector<GlobPattern> window_patterns;
    std::vector<GlobPattern> webview_patterns;
    std::optional<nlohmann::json> scope;
    bool operator==(const CommandGrant&) const = default;
};

// Command key ("plugin:window|start_dragging") to its grants, in resolution order.
using AllowedCommandTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

PermissionManifests build_permission_manifests();

// Resolves the application's one capability against the manifests. Throws
// std::invalid_argument if the capability names a permission or set that the
// manifests lack, or a window pattern is malformed.
AllowedCommandTable resolve_capability(const PermissionManifests& manifests);

struct PermissionTables {
    PermissionManifests manifests;
    AllowedCommandTable allowed_commands;

    bool allows(std::string_view key, std::string_view window_label, bool local_page) const;
};

PermissionTables build_permission_tables();

// Only shell and plug-in commands are subject to the tables; the
// application's own commands would need an "__app-acl__" manifest, which
// there is not.
bool requires_check(std::string_view key);

std::string acl_refusal(std::string_view key);

}  // namespace vorn::config
