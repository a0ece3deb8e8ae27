#pragma once

#include <stdexcept>
#include <string>

namespace vorn {

// A failure with the text a caller sees: a snake_case code the front-end maps
// ("audio_check_not_found") or a sentence. Commands answer with `what()`.
class CommandError : public std::runtime_error {
public:
    explicit CommandError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace vorn
