#pragma once

#include "realtime/session_record/transcript_record.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vorn {
class App;
}

namespace vorn::realtime {

nlohmann::ordered_json transcript_segment_json(const TranscriptSegment& segment);

// Wall-clock milliseconds since the epoch; tests replace it.
using WallClock = std::uint64_t (*)();
std::uint64_t wall_clock_ms();

std::pair<std::uint64_t, std::uint64_t> register_conversation_item(ConversationItemRegistry& registry,
                                                                   const std::string& item_id,
                                                                   WallClock now = &wall_clock_ms);
// Whether a segment's text is a piece still growing or the part's final text.
enum class SegmentKind { delta, final_text };

// Nothing when the event has no "item_id" text or the part is already final.
std::optional<TranscriptSegment> build_transcript_segment(ConversationItemRegistry& registry,
                                                          const nlohmann::json& event, std::string text,
                                                          SegmentKind kind, WallClock now = &wall_clock_ms);

void upsert_live_transcript(LiveTranscript& live, const TranscriptSegment& segment);
std::string recent_transcript_text(const LiveTranscript& live);
std::deque<std::string> collect_transcript_lines(const std::string& text);

void open_turn_segment(TurnCollector& turn, const std::string& item_id);
void add_turn_segment(TurnCollector& turn, const TranscriptSegment& segment);

// A completed transcription with white space collapsed and a whole repeated
// utterance (the service sometimes sends it twice) kept once.
std::string clean_completed_transcript(const std::string& text);

bool is_speech_started_event(const std::string& type);
std::optional<std::uint64_t> elapsed_ms_since(const std::optional<std::chrono::steady_clock::time_point>& instant);

void emit_transcript_segment(App& app, const std::string& event, const TranscriptSegment& segment);

}  // namespace vorn::realtime
