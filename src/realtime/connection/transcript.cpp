/*
 * Turns transcription events into segments and merges them into two collections, the live
 * transcript and the current turn. A segment is built first, which gives it its item's order and
 * first-seen time and turns away parts that are already final. Both collections then find the part
 * by item id and content index, append a delta and replace the text with a final. When full, the
 * live transcript drops its first entries, while the turn sets an overflow flag and takes no more
 * text. Nothing here locks; the functions change the objects the caller passes in.
 */
#include "realtime/connection/transcript.hpp"

#include "core/app.hpp"
#include "realtime/answers/question_text.hpp"
#include "support/unicode_text.hpp"

#include <algorithm>
#include <limits>

namespace vorn::realtime {
namespace {

bool same_part(const TranscriptSegment& a, const TranscriptSegment& b) {
    return a.item_id == b.item_id && a.content_index == b.content_index;
}

// The item's order comes first and the part's index breaks ties: (1,0), (1,1), (2,0).
bool transcript_order(const TranscriptSegment& a, const TranscriptSegment& b) {
    return std::pair(a.order, a.content_index) < std::pair(b.order, b.content_index);
}

bool was_flushed(const TurnCollector& turn, const std::string& item_id) {
    return std::find(turn.flushed_item_ids.begin(), turn.flushed_item_ids.end(), item_id) !=
           turn.flushed_item_ids.end();
}

// Counts UTF-16 units, not bytes: "é" is two bytes in UTF-8 but one unit here.
std::size_t pending_utf16_units(const TurnCollector& turn) {
    std::size_t units = 0;
    for (const auto& s : turn.pending) units += support::utf16_length(s.text);
    return units;
}

// Sentences end after ".", "!" or "?" followed by white space or the end.
std::vector<std::string_view> split_sentences(std::string_view text) {
    std::vector<std::string_view> sentences;
    auto keep = [&](std::string_view s) {
        s = support::trim_white_space(s);
        if (!s.empty()) sentences.push_back(s);
    };
    std::size_t start = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const char c = text[offset];
        ++offset;
        if (c != '.' && c != '!' && c != '?') continue;
        std::size_t after = offset;
        // next_char gets the copy `after`, so `offset` stays just behind the mark. In "3.5 km.
        // Yes" the first dot is followed by "5" and does not split; the one after "km" does,
        // giving "3.5 km." and "Yes".
        if (offset == text.size() || support::is_white_space(support::next_char(text, after))) {
            keep(text.substr(start, offset - start));
            start = offset;
        }
    }
    // The rest after the last split is kept too, so text without a closing mark is not lost.
    keep(text.substr(start));
    return sentences;
}

std::string normalized_half(const std::vector<std::string_view>& parts, std::size_t from, std::size_t to) {
    std::vector<std::string> normalized;
    for (std::size_t i = from; i < to; ++i) normalized.push_back(normalize_question_text(parts[i]));
    return support::join(normalized, " ");
}

// The first half when both halves read the same once normalised.
std::optional<std::string> repeated_half(const std::vector<std::string_view>& parts, bool normalize_each) {
    // The callers pass an even number of parts, so the halves are equally long.
    const std::size_t half = parts.size() / 2;
    std::string first, second;
    if (normalize_each) {
        first = normalized_half(parts, 0, half);
        second = normalized_half(parts, half, parts.size());
    } else {
        first = normalize_question_text(
            support::join(std::vector<std::string_view>(parts.begin(), parts.begin() + half), " "));
        second = normalize_question_text(
            support::join(std::vector<std::string_view>(parts.begin() + half, parts.end()), " "));
    }
    // Two halves that both normalise to nothing would compare equal, so an empty one does not
    // count as a repeat.
    if (first.empty() || first != second) return std::nullopt;
    // Built from the parts as they came, not from the normalised text, which serves for the
    // comparison alone.
    return support::join(std::vector<std::string_view>(parts.begin(), parts.begin() + half), " ");
}

}  // namespace

nlohmann::ordered_json transcript_segment_json(const TranscriptSegment& s) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["text"] = s.text;
    out["isFinal"] = s.is_final;
    out["itemId"] = s.item_id;
    out["contentIndex"] = s.content_index;
    out["order"] = s.order;
    out["timestamp"] = s.timestamp;
    return out;
}

std::uint64_t wall_clock_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives 0 instead of wrapping round to a huge unsigned number.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::pair<std::uint64_t, std::uint64_t> register_conversation_item(ConversationItemRegistry& registry,
                                                                   const std::string& item_id, WallClock now) {
    if (auto it = registry.items.find(item_id); it != registry.items.end()) return it->second;
    // The order is the number of items known before this one: the first gets 0, the third 2.
    // Orders stay unique only while no single entry is removed. A repeated call returns the first
    // order and time.
    const std::pair<std::uint64_t, std::uint64_t> entry{registry.items.size(), now()};
    registry.items.emplace(item_id, entry);
    return entry;
}

std::optional<TranscriptSegment> build_transcript_segment(ConversationItemRegistry& registry,
                                                          const nlohmann::json& event, std::string text,
                                                          SegmentKind kind, WallClock now) {
    if (!event.is_object()) return std::nullopt;
    auto item = event.find("item_id");
    if (item == event.end() || !item->is_string()) return std::nullopt;
    const std::string item_id = item->get<std::string>();
    std::uint64_t content_index = 0;
    // A missing, negative or non-integer index leaves 0. The signed read is reached only for
    // values not stored as unsigned.
    if (auto index = event.find("content_index"); index != event.end() && index->is_number_integer() &&
                                                  (index->is_number_unsigned() || index->get<std::int64_t>() >= 0))
        content_index = index->get<std::uint64_t>();
    const std::pair part{item_id, content_index};
    // Checked before the insert below, or a final text would turn itself away. Once a part is
    // recorded as finished, a late delta or a second final gives nothing.
    if (registry.finished_parts.contains(part)) return std::nullopt;
    const bool final = kind == SegmentKind::final_text;
    if (final) registry.finished_parts.insert(part);
    const auto [order, timestamp] = register_conversation_item(registry, item_id, now);
    return TranscriptSegment{std::move(text), final, item_id, content_index, order, timestamp};
}

void upsert_live_transcript(LiveTranscript& live, const TranscriptSegment& segment) {
    auto it = std::find_if(live.entries.begin(), live.entries.end(),
                           [&](const TranscriptSegment& e) { return same_part(e, segment); });
    if (it != live.entries.end()) {
        if (it->is_final) return;
        // The cut keeps the end of the text, so a long part loses its oldest characters first.
        it->text = support::last_chars(segment.is_final ? segment.text : it->text + segment.text,
                                       LiveTranscript::k_max_chars);
        it->is_final = segment.is_final;
        return;
    }
    TranscriptSegment copy = segment;
    copy.text = support::last_chars(copy.text, LiveTranscript::k_max_chars);
    live.entries.push_back(std::move(copy));
    // A late segment of an early item moves to its place by order, not to the end. The trimming
    // that follows removes from the front, so the lowest orders go first, even if one of them was
    // just added.
    std::stable_sort(live.entries.begin(), live.entries.end(), transcript_order);
    while (live.entries.size() > LiveTranscript::k_max_entries) live.entries.pop_front();
}

std::string recent_transcript_text(const LiveTranscript& live) {
    std::vector<std::string> texts;
    for (const auto& e : live.entries) texts.push_back(e.text);
    // Each entry is already capped, but the joined text can be longer, so it is cut again to its
    // newest characters.
    return support::last_chars(support::join(texts, "\n"), LiveTranscript::k_max_chars);
}

// Empty lines are kept, but a closing newline adds none: "a\r\n\nb\n" gives "a", "" and "b". A
// "\r" is dropped only when a "\n" follows it.
std::deque<std::string> collect_transcript_lines(const std::string& text) {
    std::deque<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::size_t line_end = end;
        if (line_end > start && text[line_end - 1] == '\r') --line_end;
        lines.push_back(text.substr(start, line_end - start));
        start = end + 1;
    }
    return lines;
}

void open_turn_segment(TurnCollector& turn, const std::string& item_id) {
    turn.speech_active = true;
    // Speech has begun again, so an earlier stop time no longer holds.
    turn.speech_stopped_at.reset();
    if (turn.pending.size() >= TurnCollector::k_max_segments) {
        turn.overflow = true;
        return;
    }
    if (was_flushed(turn, item_id)) return;
    if (std::any_of(turn.pending.begin(), turn.pending.end(), [&](const auto& s) { return s.item_id == item_id; }))
        return;
    // Sorts last until its text arrives.
    turn.pending.push_back({"", false, item_id, 0, std::numeric_limits<std::uint64_t>::max(), 0});
}

void add_turn_segment(TurnCollector& turn, const TranscriptSegment& segment) {
    if (was_flushed(turn, segment.item_id) || turn.overflow) return;
    auto it = std::find_if(turn.pending.begin(), turn.pending.end(),
                           [&](const TranscriptSegment& s) { return same_part(s, segment); });
    // The placeholder from open_turn_segment has content index 0, so the first text of that part
    // lands in it, and its real order replaces the placeholder's maximum.
    if (it != turn.pending.end()) {
        it->text = segment.is_final ? segment.text : it->text + segment.text;
        it->is_final = segment.is_final;
        it->order = segment.order;
    } else {
        turn.pending.push_back(segment);
    }
    // Checked after the insert, so the segment that crosses the limit stays in the list and later
    // ones are refused by the flag.
    if (turn.pending.size() > TurnCollector::k_max_segments) {
        turn.overflow = true;
        return;
    }
    if (pending_utf16_units(turn) > TurnCollector::k_max_utf16_units) turn.overflow = true;
}

std::string clean_completed_transcript(const std::string& text) {
    const std::vector<std::string_view> words = support::split_white_space(text);
    std::string collapsed = support::join(words, " ");
    if (collapsed.empty()) return collapsed;
    const std::vector<std::string_view> sentences = split_sentences(collapsed);
    // Whole sentences are tried first: "Are you there? Are you there?" has two, its halves match,
    // and "Are you there?" is returned.
    if (sentences.size() >= 2 && sentences.size() % 2 == 0) {
        if (auto once = repeated_half(sentences, true)) return *once;
    }
    // Catches repeats without sentence marks: "one two three one two three" has six words and
    // becomes "one two three". The minimum of six leaves short repeats such as "no no" as spoken.
    if (words.size() >= 6 && words.size() % 2 == 0) {
        if (auto once = repeated_half(words, false)) return *once;
    }
    return collapsed;
}

bool is_speech_started_event(const std::string& type) { return type == "input_audio_buffer.speech_started"; }

// Gives nothing for an unset instant and 0 for one that is not yet past; otherwise the time is cut
// down to whole milliseconds.
std::optional<std::uint64_t> elapsed_ms_since(const std::optional<std::chrono::steady_clock::time_point>& instant) {
    if (!instant) return std::nullopt;
    const auto elapsed = std::chrono::steady_clock::now() - *instant;
    if (elapsed.count() <= 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void emit_transcript_segment(App& app, const std::string& event, const TranscriptSegment& segment) {
    app.emit(event, transcript_segment_json(segment));
}

}  // namespace vorn::realtime
