#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vorn::realtime {

// One piece of transcript. Transcript order is (order, content_index).
struct TranscriptSegment {
    std::string text;
    bool is_final = false;
    std::string item_id;
    std::uint64_t content_index = 0;
    std::uint64_t order = 0;
    std::uint64_t timestamp = 0;  // milliseconds since the epoch

    bool operator==(const TranscriptSegment&) const = default;
};

// The order and first-seen time of each conversation item, and the parts
// whose final text was already taken.
struct ConversationItemRegistry {
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> items;
    std::set<std::pair<std::string, std::uint64_t>> finished_parts;
};

// The few most recent segments, in transcript order.
struct LiveTranscript {
    static constexpr std::size_t k_max_entries = 10;
    static constexpr std::size_t k_max_chars = 6000;
    std::deque<TranscriptSegment> entries;
};

// The segments of the speech turn in progress.
struct TurnCollector {
    static constexpr std::size_t k_max_segments = 128;
    static constexpr std::size_t k_max_utf16_units = 16000;
    static constexpr std::size_t k_max_flushed_ids = 128;

    std::vector<TranscriptSegment> pending;
    std::deque<std::string> flushed_item_ids;
    std::optional<std::chrono::steady_clock::time_point> speech_stopped_at;
    bool speech_active = false;
    bool overflow = false;
};

// Ends the turn in progress: its segments are dropped and their item ids
// kept, so their late text never opens it again.
void flush_transcript_segments(TurnCollector& turn);

}  // namespace vorn::realtime
