#pragma once

#include <string>

namespace vorn::platform {

// Hands an address to the desktop's default handler.
class Opener {
public:
    virtual ~Opener() = default;
    virtual void open_url(const std::string& url) = 0;  // throws std::runtime_error
};

}  // namespace vorn::platform
