/*
 * Picks the limit of a stream's next wait.
 */
#include "chat/stream_timeout.hpp"

namespace vorn::chat {

std::optional<std::chrono::milliseconds> StreamTimeout::next_wait(bool received_any) const {
    if (!idle) return std::nullopt;
    // Without a first-chunk limit the idle one covers the first wait too.
    if (received_any || !first_chunk) return idle;
    return first_chunk;
}

long long whole_seconds(std::chrono::milliseconds limit) {
    // Truncates: 1999 ms gives 1.
    return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
}

}  // namespace vorn::chat
