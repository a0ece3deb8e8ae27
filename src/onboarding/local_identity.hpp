#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::onboarding {

struct LocalIdentity {
    std::optional<std::string> full_name;
    std::optional<std::string> device_name;
};

// White space (Unicode White_Space) removed at both ends; nothing when the
// text is not valid UTF-8 or nothing is left.
std::optional<std::string> trimmed_utf8(std::string_view text);

// The account's full name from its GECOS field: the part before the first
// comma, trimmed.
std::optional<std::string> full_name_from_gecos(std::string_view gecos);

// PRETTY_HOSTNAME of an /etc/machine-info text (shell-style assignments, the
// value unquoted), trimmed; nothing when it is not set or empty.
std::optional<std::string> pretty_hostname(std::string_view machine_info);

// The pretty host name when set, else the host name, trimmed.
std::optional<std::string> device_name(std::optional<std::string_view> machine_info, std::string_view host_name);

// The effective user's full name and this computer's name. Never throws.
LocalIdentity local_identity();

}  // namespace vorn::onboarding
