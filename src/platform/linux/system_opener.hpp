#pragma once

#include "platform/opener.hpp"

namespace vorn::platform::linux_desktop {

// xdg-open, started without a shell with the address as its one argument.
class SystemOpener final : public Opener {
public:
    void open_url(const std::string& url) override;
};

}  // namespace vorn::platform::linux_desktop
