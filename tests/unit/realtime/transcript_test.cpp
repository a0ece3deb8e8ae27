/*
 * Checks the steps that turn provider events into transcript text, mostly as plain functions on
 * local values. An event becomes a numbered segment through the item registry; segments then go
 * into the live transcript, which is bounded and sorted, and into the turn collector, which
 * gathers one turn until it is flushed. Further tests cover splitting into lines, removing
 * repeated utterances and normalising questions. The last one reads the stored lines through a
 * command, also when the state's lock is poisoned.
 */
#include "realtime/connection/transcript.hpp"

#include "realtime/answers/question_text.hpp"
#include "realtime_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::realtime {
namespace {

// A constant clock, so that timestamps can be compared exactly.
std::uint64_t fixed_clock() { return 1234; }

nlohmann::json event(const std::string& item, int content_index = 0) {
    return {{"item_id", item}, {"content_index", content_index}};
}

// Part index and timestamp stay 0, so segments with the same item id count as the same part and
// merge.
TranscriptSegment segment(const std::string& item, std::uint64_t order, std::string text, bool final = false) {
    return {std::move(text), final, item, 0, order, 0};
}

TEST(TranscriptSegments, APartIsReportedFinalOnce) {
    ConversationItemRegistry registry;
    // Registered when speech started: keeps its order when its text comes late.
    EXPECT_EQ(register_conversation_item(registry, "early", fixed_clock), std::make_pair(0ul, 1234ul));
    // "early" already holds order 0, so this item takes 1 although its text is the first to
    // arrive.
    ASSERT_TRUE(build_transcript_segment(registry, event("later"), "b", SegmentKind::final_text, fixed_clock));
    const auto early = build_transcript_segment(registry, event("early", 2), "a", SegmentKind::delta, fixed_clock);
    ASSERT_TRUE(early);
    EXPECT_EQ(*early, (TranscriptSegment{"a", false, "early", 2, 0, 1234}));
    EXPECT_EQ(transcript_segment_json(*early).dump(),
              R"({"text":"a","isFinal":false,"itemId":"early","contentIndex":2,"order":0,"timestamp":1234})");

    // Part 0 of "later" has been reported final, so further text for it yields no segment.
    EXPECT_FALSE(build_transcript_segment(registry, event("later"), "again", SegmentKind::delta, fixed_clock));
    // An event without an item id, or with one that is not a string, yields nothing as well.
    EXPECT_FALSE(build_transcript_segment(registry, {{"content_index", 0}}, "x", SegmentKind::delta, fixed_clock));
    EXPECT_FALSE(build_transcript_segment(registry, {{"item_id", 7}}, "x", SegmentKind::delta, fixed_clock));
    const auto negative = build_transcript_segment(registry, {{"item_id", "n"}, {"content_index", -1}}, "x",
                                                   SegmentKind::delta, fixed_clock);
    EXPECT_EQ(negative->content_index, 0u);
    // Only "early" and "later" came before, with 0 and 1: the refused events used up no number.
    EXPECT_EQ(negative->order, 2u);
}

// Deltas of one part are appended, "Hel" and "lo" giving "Hello". A final text replaces what was
// gathered and closes the entry, so a delta that arrives afterwards changes nothing.
TEST(LiveTranscript, DeltasAccumulateUntilTheFinalTextReplacesThem) {
    LiveTranscript live;
    upsert_live_transcript(live, segment("a", 0, "Hel"));
    upsert_live_transcript(live, segment("a", 0, "lo"));
    ASSERT_EQ(live.entries.size(), 1u);
    EXPECT_EQ(live.entries[0].text, "Hello");
    EXPECT_FALSE(live.entries[0].is_final);
    upsert_live_transcript(live, segment("a", 0, "Hello.", true));
    upsert_live_transcript(live, segment("a", 0, "ignored"));
    EXPECT_EQ(live.entries[0].text, "Hello.");
    EXPECT_TRUE(live.entries[0].is_final);
}

TEST(LiveTranscript, KeepsTheTenLatestInTranscriptOrderAndTheLastCharacters) {
    LiveTranscript live;
    for (std::uint64_t order = 1; order <= 10; ++order) upsert_live_transcript(live, segment(std::to_string(order), order, "t"));
    upsert_live_transcript(live, segment("zero", 0, "dropped at once"));  // sorts first, so it goes first
    ASSERT_EQ(live.entries.size(), 10u);
    EXPECT_EQ(live.entries.front().item_id, "1");
    // The eleventh entry pushes out the one with the lowest order, "1", and not the one added
    // longest ago as such.
    upsert_live_transcript(live, segment("11", 11, "x"));
    EXPECT_EQ(live.entries.front().item_id, "2");
    EXPECT_EQ(live.entries.back().item_id, "11");

    // Characters, not bytes: 6,001 Cyrillic letters keep the last 6,000.
    LiveTranscript cyrillic;
    std::string text = "\xD0\x90";  // А, dropped
    for (int i = 0; i < 6000; ++i) text += "\xD0\x91";
    upsert_live_transcript(cyrillic, segment("c", 0, text));
    // 6,000 letters of two bytes each make 12,000 bytes. A cut counted in bytes would keep too few
    // letters and could split one in half.
    EXPECT_EQ(cyrillic.entries[0].text.size(), 12000u);
    EXPECT_EQ(cyrillic.entries[0].text.substr(0, 2), "\xD0\x91");
}

TEST(RecentTranscript, JoinsEntriesAndSplitsLines) {
    LiveTranscript live;
    upsert_live_transcript(live, segment("a", 0, "first\r\nsecond"));
    upsert_live_transcript(live, segment("b", 1, "third\n"));
    const auto text = recent_transcript_text(live);
    // One newline is put between entries and none after the last; the one at the end belongs to
    // the text of "b".
    EXPECT_EQ(text, "first\r\nsecond\nthird\n");
    // The carriage return goes with its newline, and a newline at the very end starts no further
    // line. Empty lines in the middle do count, as the last check shows.
    EXPECT_EQ(collect_transcript_lines(text), (std::deque<std::string>{"first", "second", "third"}));
    EXPECT_TRUE(collect_transcript_lines("").empty());
    EXPECT_EQ(collect_transcript_lines("a\n\nb"), (std::deque<std::string>{"a", "", "b"}));
}

TEST(TurnCollector, CollectsUntilFlushedAndNeverAgainAfter) {
    TurnCollector turn;
    // Set only to show that opening a segment clears it: speech has started again.
    turn.speech_stopped_at = std::chrono::steady_clock::now();
    open_turn_segment(turn, "a");
    EXPECT_TRUE(turn.speech_active);
    EXPECT_FALSE(turn.speech_stopped_at);
    ASSERT_EQ(turn.pending.size(), 1u);
    // Opened before any text, the segment has no order yet. The largest value sorts it behind the
    // numbered ones until its first text brings the real order, here 3.
    EXPECT_EQ(turn.pending[0].order, std::numeric_limits<std::uint64_t>::max());
    open_turn_segment(turn, "a");
    EXPECT_EQ(turn.pending.size(), 1u);

    add_turn_segment(turn, segment("a", 3, "Hi"));
    add_turn_segment(turn, segment("a", 3, " there"));
    EXPECT_EQ(turn.pending[0].text, "Hi there");
    EXPECT_EQ(turn.pending[0].order, 3u);
    add_turn_segment(turn, segment("a", 3, "Hi there.", true));
    EXPECT_EQ(turn.pending[0].text, "Hi there.");
    EXPECT_TRUE(turn.pending[0].is_final);

    flush_transcript_segments(turn);
    EXPECT_TRUE(turn.pending.empty());
    // Flushing remembers the item ids. That is how the late calls below are recognised and
    // dropped, instead of starting a new turn with old text.
    EXPECT_EQ(turn.flushed_item_ids, std::deque<std::string>{"a"});
    EXPECT_FALSE(turn.speech_active);
    open_turn_segment(turn, "a");
    add_turn_segment(turn, segment("a", 3, "late"));
    EXPECT_TRUE(turn.pending.empty());
}

TEST(TurnCollector, OverflowsPast128SegmentsOr16000Utf16Units) {
    TurnCollector many;
    for (int i = 0; i < 128; ++i) add_turn_segment(many, segment("s" + std::to_string(i), i, "x"));
    EXPECT_FALSE(many.overflow);
    // 128 segments fit. The 129th is still stored but raises the flag, and the 130th is ignored,
    // which leaves 129.
    add_turn_segment(many, segment("s128", 128, "x"));
    EXPECT_TRUE(many.overflow);
    add_turn_segment(many, segment("s129", 129, "x"));  // ignored while overflowing
    EXPECT_EQ(many.pending.size(), 129u);
    flush_transcript_segments(many);
    EXPECT_FALSE(many.overflow);
    // The list of flushed ids is bounded too: of 129 ids the oldest, "s0", falls out.
    EXPECT_EQ(many.flushed_item_ids.size(), 128u);
    EXPECT_EQ(many.flushed_item_ids.front(), "s1");

    // UTF-16 units: a character outside the BMP counts two.
    std::string emoji;
    for (int i = 0; i < 8000; ++i) emoji += "\xF0\x9F\x98\x80";  // 😀: 16,000 units
    TurnCollector units;
    // 8,000 characters of two units each reach the limit of 16,000 exactly, which is still
    // allowed; one more unit goes past it.
    add_turn_segment(units, segment("e", 0, emoji));
    EXPECT_FALSE(units.overflow);
    add_turn_segment(units, segment("f", 1, "\xE4\xBD\xA0"));  // 你: one more unit
    EXPECT_TRUE(units.overflow);

    TurnCollector full;
    // Empty texts keep the unit count at 0, so only the number of segments matters. Unlike adding,
    // opening a segment on a full list stores nothing and just raises the flag.
    for (int i = 0; i < 128; ++i) full.pending.push_back(segment("p" + std::to_string(i), i, ""));
    open_turn_segment(full, "new");
    EXPECT_TRUE(full.overflow);
    EXPECT_EQ(full.pending.size(), 128u);
}

TEST(CleanCompletedTranscript, KeepsOneCopyOfARepeatedUtterance) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The first copy stays, with its own case and punctuation: "Hello. hello!" gives "Hello.".
    // Case, punctuation and spacing do not make copies differ, but spelling does, so "heißt" and
    // "heisst" remain two utterances. A repeated phrase within differing text is kept, as is the
    // short "yes yes". Blank input gives an empty string.
    const Case cases[] = {
        {"  What is   your name?\n What is your name? ", "What is your name?"},
        {"Hello. hello!", "Hello."},
        {"yes yes", "yes yes"},
        {"Tell me more, TELL me more", "Tell me more,"},
        {"one two three one two four", "one two three one two four"},
        {"Wie heißt du? Wie heisst du?", "Wie heißt du? Wie heisst du?"},
        {"Как дела? как дела?", "Как дела?"},
        {"What's up? What s up?", "What's up?"},
        {"A. B. A. C.", "A. B. A. C."},
        {"", ""},
        {" \n ", ""},
        {"e.g. this", "e.g. this"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_completed_transcript(c.text), c.expected) << c.text;
}

TEST(NormalizeQuestionText, IgnoresCaseAndPunctuation) {
    // The apostrophe becomes a space, so "What's" turns into two words, while marks and spaces at
    // the ends disappear.
    EXPECT_EQ(normalize_question_text("  What's UP?!  "), "what s up");
    // Lowercasing goes beyond ASCII, down to the Roman numeral sign, and a run of signs and spaces
    // shrinks to one space.
    EXPECT_EQ(normalize_question_text("ÉCOLE №5, Ⅻ"), "école 5 ⅻ");
    EXPECT_EQ(normalize_question_text("你好，世界"), "你好 世界");
}

TEST(ElapsedMsSince, AbsentOrInTheFuture) {
    EXPECT_FALSE(elapsed_ms_since(std::nullopt));
    // A moment still to come gives 0; an unsigned result could not hold the negative difference.
    EXPECT_EQ(elapsed_ms_since(std::chrono::steady_clock::now() + std::chrono::hours(1)), 0u);
    EXPECT_GE(*elapsed_ms_since(std::chrono::steady_clock::now() - std::chrono::seconds(2)), 2000u);
    EXPECT_TRUE(is_speech_started_event("input_audio_buffer.speech_started"));
    EXPECT_FALSE(is_speech_started_event("input_audio_buffer.speech_stopped"));
}

struct TranscriptCommands : testing::RealtimeFixture {};

TEST_F(TranscriptCommands, RecentTranscriptAnswersTheStoredLines) {
    // Before anything was said the answer is an empty array, not null.
    EXPECT_EQ(call("get_recent_transcript").value, nlohmann::ordered_json::array());
    // Fills the live transcript and derives the stored lines from it, since no provider connection
    // does so here.
    state->session.with([](RealtimeSession& s) {
        upsert_live_transcript(s.live_transcript, segment("a", 0, "Bonjour.\nÇa va ?", true));
        s.recent_transcript_lines = collect_transcript_lines(recent_transcript_text(s.live_transcript));
    });
    EXPECT_EQ(call("get_recent_transcript").value, nlohmann::ordered_json::array({"Bonjour.", "Ça va ?"}));
    // Marks the lock as if a task had failed while holding it. The command then has to answer with
    // an error, not with lines that may be half written.
    state->session.poison();
    EXPECT_EQ(call("get_recent_transcript").error, "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace vorn::realtime
