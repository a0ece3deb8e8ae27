/*
 * Ends a speech turn by moving its segments' item ids into a bounded history, oldest dropped
 * first, then resetting the turn's flags and stop time.
 */
#include "realtime/session_record/transcript_record.hpp"

namespace vorn::realtime {

void flush_transcript_segments(TurnCollector& turn) {
    for (auto& s : turn.pending) turn.flushed_item_ids.push_back(std::move(s.item_id));
    turn.pending.clear();
    while (turn.flushed_item_ids.size() > TurnCollector::k_max_flushed_ids) turn.flushed_item_ids.pop_front();
    turn.speech_active = false;
    turn.overflow = false;
    turn.speech_stopped_at.reset();
}

}  // namespace vorn::realtime
