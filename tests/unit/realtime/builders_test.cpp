/*
 * Pins down the exact texts that set up a realtime session: the session update as one JSON string,
 * and the answer instructions as lines joined by line feeds. The instruction tests split that text
 * again and compare it by position. Six fixed lines come first, then the mode and the
 * presentation, then what the context asks for, and last the rule for the language. A change of
 * wording or order therefore shows up here.
 */
#include "realtime/context/answer_instructions.hpp"
#include "realtime/context/session_update.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::realtime {
namespace {

// The message with everything but the two optional keys, as the provider gets it.
std::string session_update_with(const std::string& transcription_extra, const std::string& session_extra) {
    // Whole strings are compared, so the order of keys matters, and it is alphabetical at every
    // level. That places "languages" before "model" and "instructions" before "output_modalities",
    // where the two extras go in. Each extra brings its own trailing comma, and an empty one
    // leaves no gap.
    return R"({"session":{"audio":{"input":{"format":{"rate":24000,"type":"audio/pcm"},)"
           R"("transcription":{)" +
           transcription_extra + R"("model":"gpt-live-transcribe"},)"
           R"("turn_detection":{"create_response":false,"interrupt_response":false,"prefix_padding_ms":500,)"
           R"("silence_duration_ms":1300,"threshold":0.5,"type":"server_vad"}},)"
           R"("output":{"format":{"rate":24000,"type":"audio/pcm"},"voice":"alloy"}},)" +
           session_extra + R"("output_modalities":["text"],"type":"realtime"},"type":"session.update"})";
}

TEST(BuildSessionUpdate, WritesTheExactMessageWithOptionalKeysLeftOutWhenEmpty) {
    struct Case {
        const char* what;
        std::string instructions;
        std::vector<std::string> languages;
        std::string expected;
    };
    // An empty value must leave its key out altogether, not write an empty text or list. In the
    // third case the quotes, the backslash and the line feed each turn into a two-character
    // escape.
    const Case cases[] = {
        {"neither instructions nor languages", "", {}, session_update_with("", "")},
        {"two languages in their order", "", {"fr", "en"}, session_update_with(R"("languages":["fr","en"],)", "")},
        {"instructions escaped by the writer", "Say \"hi\"\\\nthen stop", {},
         session_update_with("", R"("instructions":"Say \"hi\"\\\nthen stop",)")},
        {"both", "Be brief.", {"de"},
         session_update_with(R"("languages":["de"],)", R"("instructions":"Be brief.",)")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(build_session_update(c.instructions, c.languages).dump(), c.expected) << c.what;
}

// Splits at each line feed and keeps empty pieces. A text without one gives a single segment, and
// a text that ends in one gives an empty last segment.
std::vector<std::string> segments_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Moving on to at + 1 skips the line feed itself, so it is part of no segment.
    for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
        out.push_back(text.substr(start, at - start));
    out.push_back(text.substr(start));
    return out;
}

// Closes the instructions unless a translation is asked for, in which case the translation lines
// take its place.
const std::string k_same_language =
    "Always answer in the same language the other speaker just used, regardless of the language of the "
    "Context/Key topics above.";
// Used when the response style is missing or not recognised. It holds no line feed, so it stays
// one segment.
const std::string k_auto_presentation =
    "Presentation: choose the most useful structure for THIS task automatically. Use spoken prose for a "
    "conversational interview answer, steps and working code for an algorithm, a compact comparison for a "
    "trade-off, or decisions/actions for a meeting. Combine formats only when useful; simple questions may need "
    "only one direct paragraph.";
// Follows the presentation when the vocabulary level is "intermediate".
const std::string k_b2 = "Vocabulary: use natural, everyday professional vocabulary (roughly CEFR B2 level).";

TEST(BuildAnswerInstructions, WithoutContextHasNineSegments) {
    const auto segments = segments_of(build_answer_instructions(std::nullopt, std::nullopt));
    // Six fixed lines plus mode, presentation and language. It stops the test on a mismatch,
    // because the indexes below reach up to 8.
    ASSERT_EQ(segments.size(), 9u);
    EXPECT_EQ(segments[0], "You are a real-time copilot helping the USER answer or solve the other speaker's task.");
    EXPECT_EQ(segments[6], "Conversation mode: general.");
    EXPECT_EQ(segments[7], k_auto_presentation);
    EXPECT_EQ(segments[8], k_same_language);
    // An empty document context adds nothing either.
    EXPECT_EQ(build_answer_instructions(std::nullopt, std::string()),
              build_answer_instructions(std::nullopt, std::nullopt));
}

TEST(BuildAnswerInstructions, AddsTheSegmentsTheContextAsksFor) {
    // The segments after the six fixed ones.
    struct Case {
        const char* what;
        std::optional<ListenContext> context;
        std::optional<std::string> documents;
        std::vector<std::string> expected;
    };
    // Goes in front of the documents as a segment of its own.
    const std::string documents_line =
        "The USER's resume/background (use this to answer questions about their experience, e.g. \"tell me about "
        "yourself\"):";
    const Case cases[] = {
        {"empty context", ListenContext{}, std::nullopt,
         {"Conversation mode: general.", k_auto_presentation, k_same_language}},
        {"mode kept as given, style compared exactly",
         ListenContext{.mode = "free", .response_style = "Structured"}, std::nullopt,
         {"Conversation mode: free.", k_auto_presentation, k_same_language}},
        {"intermediate with balanced length",
         ListenContext{.vocabulary_level = "intermediate", .response_length = "balanced"}, std::nullopt,
         {"Conversation mode: general.", k_auto_presentation, k_b2, k_same_language}},
        {"natural, short, keywords, one-space description, screen",
         ListenContext{.description = " ",
                       .keywords = std::vector<std::string>{"Rust", "Go"},
                       .response_style = "natural",
                       .response_length = "short",
                       .screen_context = "an editor"},
         std::nullopt,
         {"Conversation mode: general.",
          "Presentation preference: conversational prose, ready to say aloud. Prefer short paragraphs. Keep any "
          "notation or code that the task actually requires; presentation must not remove essential reasoning.",
          "Length: keep prose very brief \u2014 1 to 2 sentences, just the core answer. For coding tasks retain the "
          "compact implementation and complexity; shorten explanation rather than omit required code.",
          "Context:  ", "Key topics: Rust, Go", "What's currently visible on the user's screen: an editor",
          k_same_language}},
        {"empty description, keywords and screen give nothing",
         ListenContext{.description = "", .keywords = std::vector<std::string>{}, .screen_context = ""},
         std::nullopt, {"Conversation mode: general.", k_auto_presentation, k_same_language}},
        {"documents without a context, inserted unchanged", std::nullopt, std::string("line 1\nline 2"),
         {"Conversation mode: general.", k_auto_presentation, documents_line, "line 1", "line 2", k_same_language}},
        {"auto and empty language stay in the same language", ListenContext{.language = "auto"}, std::nullopt,
         {"Conversation mode: general.", k_auto_presentation, k_same_language}},
        {"translation into fr", ListenContext{.language = "fr", .mode = "interview"}, std::nullopt,
         {"Conversation mode: interview.", k_auto_presentation,
          "Translation mode is enabled with target language: fr.",
          "Return exactly four sections using these markers and no other section labels:", "[ORIGINAL_QUESTION]",
          "Write the other speaker's question in the conversation's original language.", "[ORIGINAL_ANSWER]",
          "Write the user's answer in the conversation's original language.", "[TRANSLATED_QUESTION]",
          "Translate the question to fr.", "[TRANSLATED_ANSWER]", "Translate the answer to fr.",
          "If the original conversation is already in fr, still fill both translated sections in fr."}},
    };
    for (const auto& c : cases) {
        // Not const, because the fixed lines are removed from it below.
        auto segments = segments_of(build_answer_instructions(c.context, c.documents));
        // Erasing six segments from a shorter list would run past its end, so the test stops here
        // first.
        ASSERT_GE(segments.size(), 6u) << c.what;
        segments.erase(segments.begin(), segments.begin() + 6);
        EXPECT_EQ(segments, c.expected) << c.what;
    }
    // Compares the full texts, including the six fixed lines that the loop leaves out: an empty
    // language must act exactly like none.
    EXPECT_EQ(build_answer_instructions(ListenContext{.language = ""}, std::nullopt),
              build_answer_instructions(ListenContext{}, std::nullopt));
}

}  // namespace
}  // namespace vorn::realtime
