#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vorn::chat {

// How long a chat reader waits for the next block of a reply: the first-chunk
// limit until anything has arrived, the idle limit after. Without an idle
// limit no wait is limited at all, even when a first-chunk limit is given.
struct StreamTimeout {
    std::optional<std::chrono::milliseconds> first_chunk;
    std::optional<std::chrono::milliseconds> idle;

    std::optional<std::chrono::milliseconds> next_wait(bool received_any) const;
};

// The limit in whole seconds, as the log records and the error texts give it.
long long whole_seconds(std::chrono::milliseconds limit);

}  // namespace vorn::chat
