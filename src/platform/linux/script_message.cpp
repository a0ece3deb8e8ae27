/*
 * Turns a JavaScript value into text, copying the result into a std::string before the GLib buffer
 * is released.
 */
#include "platform/linux/script_message.hpp"

#include <jsc/jsc.h>

namespace vorn::platform::linux_desktop {

std::string script_message_text(JSCValue* value) {
    if (jsc_value_is_string(value)) {
        GBytes* bytes = jsc_value_to_string_as_bytes(value);
        if (bytes == nullptr) return std::string();
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        std::string text(data != nullptr ? data : "", size);
        g_bytes_unref(bytes);
        return text;
    }
    char* json = jsc_value_to_json(value, 0);
    // A value with no JSON form gives a null pointer, which becomes the JSON text "null".
    std::string text = json != nullptr ? json : "null";
    g_free(json);
    return text;
}

}  // namespace vorn::platform::linux_desktop
