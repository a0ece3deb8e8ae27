/*
 * Cuts the hidden blocks at the end of an answer out of its visible text and reads follow-up
 * suggestions and cues from them. The second argument says whether the answer is finished: if it
 * is not, the lists stay empty and even the beginning of a tag is held back. Follow-ups are cut
 * first, and the cues are then read from the text that remains. A separate selection step keeps
 * the cue candidates that really occur in the answer, in order.
 */
#include "realtime/answers/answer_cues.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::realtime {
namespace {

using Suggestions = std::vector<Suggestion>;
using Cues = std::vector<std::string>;

// The line feed in front belongs to the block and is cut with it, so "x" plus a block shows "x".
std::string followups(const std::string& array) { return "\n<vorn_followups>" + array + "</vorn_followups>"; }

TEST(FollowUpSuggestions, FinalBlocksAreReadStrictly) {
    const std::string label80(80, 'l');
    struct Case {
        const char* what;
        std::string text;
        std::string visible;
        Suggestions suggestions;
    };
    // Two kinds of error differ here. An entry of the wrong shape empties the whole list, while an
    // entry with an unusable text is just skipped. In the 80-character case ["e","a"] is skipped
    // although its label is new, because the instruction "a" is already taken, so ["f","g"] comes
    // second. The block disappears from the visible text either way.
    const Case cases[] = {
        {"objects and a two-text array, trimmed",
         "Answer" + followups(R"([{"label":" A ","instruction":" do a "},["B","do b"]])"), "Answer",
         {{"A", "do a"}, {"B", "do b"}}},
        {"the first three of four",
         "x" + followups(R"([["1","a"],["2","b"],["3","c"],["4","d"]])"), "x", {{"1", "a"}, {"2", "b"}, {"3", "c"}}},
        {"trailing white space after the closing tag", "x" + followups(R"([["1","a"]])") + " \n", "x", {{"1", "a"}}},
        {"missing closing tag still cuts the block", "x\n<vorn_followups>[[\"1\",\"a\"]]", "x", {}},
        {"an extra member empties the list", "x" + followups(R"([["1","a"],{"label":"L","instruction":"I","id":1}])"),
         "x", {}},
        {"a repeated member empties the list", "x" + followups(R"([{"label":"L","label":"M","instruction":"I"}])"),
         "x", {}},
        {"a three-text array empties the list", "x" + followups(R"([["1","a","z"]])"), "x", {}},
        {"text after the array", "x" + followups(R"([["1","a"]] [])"), "x", {}},
        {"80 characters kept, 81 skipped, same label skipped, blank skipped",
         "x" + followups("[[\"" + label80 + "\",\"a\"],[\"" + label80 + "l\",\"b\"],[\"" + label80 +
                         "\",\"c\"],[\" \",\"d\"],[\"e\",\"a\"],[\"f\",\"g\"]]"),
         "x", {{label80, "a"}, {"f", "g"}}},
        {"the visible text is not trimmed", "  Answer  " + followups("[]"), "  Answer  ", {}},
        {"no block", "Only text\n", "Only text\n", {}},
    };
    for (const auto& c : cases) {
        const auto cut = extract_follow_up_suggestions(c.text, true);
        EXPECT_EQ(cut.visible, c.visible) << c.what;
        EXPECT_EQ(cut.suggestions, c.suggestions) << c.what;
    }
}

TEST(FollowUpSuggestions, ATailOverTheBlockLimitIsNotRead) {
    // 8,192 bytes of tail are read; one more and the block is only cut.
    const std::string array = R"([["1","a"]])";
    const std::string close = "</vorn_followups>";
    // The array takes 11 bytes and the closing tag 17, so 8,192 - 28 = 8,164 blanks fill the tail
    // exactly to the limit.
    const std::string fits = "x\n<vorn_followups>" + array + std::string(8192 - array.size() - close.size(), ' ') + close;
    EXPECT_EQ(extract_follow_up_suggestions(fits, true).suggestions, (Suggestions{{"1", "a"}}));
    // One blank more after the opening tag makes 8,193 bytes. The JSON stays valid, so the length
    // alone empties the list.
    const std::string over = "x\n<vorn_followups> " + fits.substr(std::string("x\n<vorn_followups>").size());
    const auto cut = extract_follow_up_suggestions(over, true);
    EXPECT_EQ(cut.visible, "x");
    EXPECT_TRUE(cut.suggestions.empty());
}

TEST(FollowUpSuggestions, StreamingHoldsBackAPartialOpeningTag) {
    struct Case {
        std::string text;
        std::string visible;
    };
    // Text is held back as long as it could still grow into the opening tag, beginning with the
    // line feed before it. In "<vorn_follow " the blank rules that out, so everything shows again.
    const Case cases[] = {
        {"Hello\n<vorn_follo", "Hello"},
        {"Hello\n<vorn_follow ", "Hello\n<vorn_follow "},
        {"Hello\n", "Hello"},
        {"Hello\n<", "Hello"},
        {"Hello\n<vorn_followups>[[\"a\",", "Hello"},
        {"Hello", "Hello"},
    };
    for (const auto& c : cases) {
        const auto cut = extract_follow_up_suggestions(c.text, false);
        EXPECT_EQ(cut.visible, c.visible) << c.text;
        EXPECT_TRUE(cut.suggestions.empty()) << c.text;
    }
    // A complete block while streaming gives no suggestions yet.
    EXPECT_TRUE(extract_follow_up_suggestions("x" + followups(R"([["1","a"]])"), false).suggestions.empty());
}

TEST(FollowUpSuggestions, AStreamedAnswerNeverShowsATagFragment) {
    const std::string answer = "Use a hash map.\n<vorn_followups>[[\"Why\",\"Explain why\"]]</vorn_followups>";
    std::string streamed;
    // Steps of 3 bytes split the tags at many places, as a stream would. After the loop the text
    // is the complete answer.
    for (std::size_t i = 0; i < answer.size(); i += 3) {
        streamed += answer.substr(i, 3);
        const auto visible = extract_follow_up_suggestions(streamed, false).visible;
        // The answer has no other "<", so finding one means that part of a tag was shown.
        EXPECT_EQ(visible.find('<'), std::string::npos) << streamed;
        EXPECT_TRUE(std::string("Use a hash map.").starts_with(visible)) << streamed;
    }
    EXPECT_EQ(extract_follow_up_suggestions(streamed, true).suggestions, (Suggestions{{"Why", "Explain why"}}));
}

TEST(AnswerCues, FinalBlocksGiveTheCuesThatOccurInTheAnswer) {
    struct Case {
        const char* what;
        std::string text;
        std::string visible;
        Cues cues;
    };
    // A tag counts if it starts a line other than the first and stands outside a code fence. A
    // fence opens with at least three backticks and closes with the same character at least as
    // often: "````" closes "```", but "~~~" does not. While a fence is open the text stays whole,
    // even its last line feed, which "Done\n" loses.
    const Case cases[] = {
        {"cues in order", "Use a map. It is fast.\n<vorn_cues>[\"Use a map\",\"fast\"]</vorn_cues>",
         "Use a map. It is fast.", {"Use a map", "fast"}},
        {"rest of the tag line belongs to the block", "A b.\n<vorn_cues> [\"A\"] </vorn_cues>\n", "A b.", {"A"}},
        {"not all texts", "A b.\n<vorn_cues>[\"A\", 1]</vorn_cues>", "A b.", {}},
        {"missing close", "A b.\n<vorn_cues>[\"A\"]", "A b.", {}},
        {"tag on the first line is text", "<vorn_cues>[\"x\"]</vorn_cues>", "<vorn_cues>[\"x\"]</vorn_cues>", {}},
        {"indented tag is text", "A\n <vorn_cues>[\"A\"]</vorn_cues>", "A\n <vorn_cues>[\"A\"]</vorn_cues>", {}},
        {"tag inside a fence is text, fence left open shows all",
         "A\n```\n<vorn_cues>[\"A\"]</vorn_cues>\n", "A\n```\n<vorn_cues>[\"A\"]</vorn_cues>\n", {}},
        {"tilde line does not close a backtick fence",
         "A\n```\n~~~\n<vorn_cues>[\"A\"]</vorn_cues>", "A\n```\n~~~\n<vorn_cues>[\"A\"]</vorn_cues>", {}},
        {"four backticks close a fence of three", "A\n```\ncode\n````\n<vorn_cues>[\"code\"]</vorn_cues>",
         "A\n```\ncode\n````", {"code"}},
        {"two backticks open no fence", "A ``\n``\n<vorn_cues>[\"A\"]</vorn_cues>", "A ``\n``", {"A"}},
        {"a final answer loses its trailing line feed", "Done\n", "Done", {}},
    };
    for (const auto& c : cases) {
        const auto cut = extract_answer_cues(c.text, true);
        EXPECT_EQ(cut.visible, c.visible) << c.what;
        EXPECT_EQ(cut.cues, c.cues) << c.what;
    }
}

TEST(AnswerCues, StreamingHoldsBackAPartialTagOutsideFences) {
    struct Case {
        std::string text;
        std::string visible;
    };
    // "<vorn_cux" can no longer become the tag, so it is shown. Inside an open fence nothing is
    // held back, because a tag there is plain text.
    const Case cases[] = {
        {"Hi\n<vorn_cu", "Hi"},
        {"Hi\n<vorn_cux", "Hi\n<vorn_cux"},
        {"Hi\n<vorn_cues>[\"Hi\"", "Hi"},
        {"Hi\n```\n<vorn_cu", "Hi\n```\n<vorn_cu"},
    };
    for (const auto& c : cases) {
        const auto cut = extract_answer_cues(c.text, false);
        EXPECT_EQ(cut.visible, c.visible) << c.text;
        EXPECT_TRUE(cut.cues.empty()) << c.text;
    }
}

TEST(AnswerCues, BothCutsTogetherOnAStreamedAnswer) {
    // The order the answer stream uses: follow-ups first, then cues on what remains.
    const std::string answer =
        "Sort first.\n```\nsort(v);\n```\n<vorn_cues>[\"Sort first\"]</vorn_cues>\n<vorn_followups>[[\"Cost\","
        "\"What does it cost?\"]]</vorn_followups>";
    std::string streamed;
    for (std::size_t i = 0; i < answer.size(); i += 5) {
        streamed += answer.substr(i, 5);
        // Both cuts run on all the text so far, not just on the newest piece, because a later byte
        // can turn held-back text into plain text or into a block.
        const auto shown = extract_answer_cues(extract_follow_up_suggestions(streamed, false).visible, false).visible;
        EXPECT_EQ(shown.find("<vorn"), std::string::npos) << streamed;
        // What is shown must be a beginning of the full answer, so the display does not need to
        // take back characters of a tag.
        EXPECT_TRUE(answer.starts_with(shown)) << streamed;
    }
    const auto follow_ups = extract_follow_up_suggestions(streamed, true);
    // Takes the visible text of the first cut, in which the cues block is now the end.
    const auto cues = extract_answer_cues(follow_ups.visible, true);
    // The fence is closed before the cues tag, so the tag counts as a block and the fenced code
    // stays visible.
    EXPECT_EQ(cues.visible, "Sort first.\n```\nsort(v);\n```");
    EXPECT_EQ(cues.cues, (Cues{"Sort first"}));
    EXPECT_EQ(follow_ups.suggestions, (Suggestions{{"Cost", "What does it cost?"}}));
}

TEST(SelectAnswerCues, AcceptsInOrderWithinTheUntranslatedAnswer) {
    // Occurs in the answer below, so its length is what rules it out. Had it been accepted,
    // "three" could not follow, as it stands earlier in the answer.
    const std::string long_cue(161, 'a');
    struct Case {
        const char* what;
        std::string answer;
        Cues candidates;
        Cues expected;
    };
    // Each accepted cue moves the search past itself: in "a b", once "b" is taken, no "a" is left
    // behind it. A rejected candidate moves nothing, so "indeed" is still found after "later" and
    // "oui" have failed. In a translated answer the search covers just the text between
    // [ORIGINAL_ANSWER] and [TRANSLATED_QUESTION], here "yes indeed".
    const Case cases[] = {
        {"order is enforced", "a b", {"b", "a"}, {"b"}},
        {"trimmed, duplicates and bad texts skipped", "one two three " + long_cue,
         {" one ", "one", "t<o", "tw>", "tw\no", long_cue, "three"}, {"one", "three"}},
        {"at most five", "a b c d e f", {"a", "b", "c", "d", "e", "f"}, {"a", "b", "c", "d", "e"}},
        {"only the original answer of a translation",
         "[ORIGINAL_QUESTION] q? [ORIGINAL_ANSWER] yes indeed [TRANSLATED_QUESTION] later [TRANSLATED_ANSWER] oui",
         {"q?", "yes", "later", "oui", "indeed"}, {"yes", "indeed"}},
    };
    for (const auto& c : cases) EXPECT_EQ(select_answer_cues(c.answer, c.candidates), c.expected) << c.what;
}

}  // namespace
}  // namespace vorn::realtime
