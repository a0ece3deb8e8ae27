#pragma once

#include "platform/opener.hpp"

#include <chrono>
#include <filesystem>

namespace vorn::platform::linux_desktop {

// xdg-open, started without a shell with the address as its one argument.
class SystemOpener final : public Opener {
public:
    // How long open_url waits for the opener's verdict. xdg-open ends at once
    // when it hands the address on, or fails within a few tens of
    // milliseconds; one that is still running has started a browser that
    // stays in its foreground, which counts as opened.
    static constexpr std::chrono::milliseconds k_verdict_wait{1500};

    explicit SystemOpener(std::filesystem::path opener = "/usr/bin/xdg-open",
                          std::chrono::milliseconds verdict_wait = k_verdict_wait);

    // Throws std::runtime_error when the opener cannot start, or ends within
    // the verdict wait with a failure status (nothing was opened).
    void open_url(const std::string& url) override;

private:
    std::filesystem::path m_opener;
    std::chrono::milliseconds m_verdict_wait;
};

// The sentence for an xdg-open exit status other than 0.
std::string opener_failure_text(int exit_status);

}  // namespace vorn::platform::linux_desktop
