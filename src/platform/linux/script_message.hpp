#pragma once

#include <string>

// JavaScriptCore's value type, declared here so callers need none of its headers.
typedef struct _JSCValue JSCValue;

namespace vorn::platform::linux_desktop {

// The text of a page's script message: a string whole, NUL bytes included
// (read with its length, never up to the first NUL), anything else as JSON.
std::string script_message_text(JSCValue* value);

}  // namespace vorn::platform::linux_desktop
