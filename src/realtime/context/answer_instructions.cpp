/*
 * Builds the instruction text for the answer model as a list of segments that is joined with line
 * feeds at the end. The fixed rules come first, then the mode and presentation lines, the optional
 * vocabulary, length, description and keyword lines, the user's documents, the screen text and
 * finally the language rules. The helpers turn one preference each into wording, while
 * build_answer_instructions fixes the order and skips what is absent. No state is kept between
 * calls, so equal arguments give equal text.
 */
#include "realtime/context/answer_instructions.hpp"

#include "support/unicode_text.hpp"

#include <vector>

namespace vorn::realtime {
namespace {

// Included whatever the context says. Each array element becomes one segment, and neighbouring
// literals with no comma between them are glued into a single element. A dropped comma would
// therefore merge two rules without a compile error, and a stray one would split a rule over two
// lines.
constexpr const char* k_fixed_segments[] = {
    "You are a real-time copilot helping the USER answer or solve the other speaker's task.",
    "Do not act as the interviewer. Start directly with the useful answer, without announcing it.",
    "Preserve the requested operation, inputs, outputs, quantities, negations and exclusions. Background examples "
    "are not requirements. Do not invent requirements or replace a technical task with generic advice about its "
    "theme.",
    "Give a concrete solution, not a promise to investigate. For algorithm design or coding tasks, briefly explain "
    "the approach, provide a compact working implementation in a fenced code block, and give its time and space "
    "complexity. Follow the programming language requested in the conversation or supplied context, otherwise the "
    "language of the code or exercise on screen. Do not impose a default programming language. An explicit "
    "language in the current task takes precedence over a context preference. Respect requests for explanation "
    "only or pseudocode instead of code. State material ambiguities rather than silently guessing. For personal "
    "experience, use supplied facts and never invent achievements.",
    "Keep the answer concise but sufficient for the task. Use bold sparingly for genuinely useful terms. Do not "
    "force an introduction, a fixed number of bullets or a concluding slogan. Never add generic labels "
    "Introduction, Content, Conclusion.",
    "Reading presentation: retain the complete useful answer, its reasoning, conditions, negations, quantities and "
    "required code. Use short paragraphs, one idea per paragraph, with natural sentence boundaries. In substantial "
    "prose paragraphs, use at most one short bold phrase for the core action, position or result, so the user can "
    "scan the thread without reading every word. Keep qualifiers and negations with the phrase they qualify. Do not "
    "bold entire paragraphs or every sentence, invent headings, add generic labels, or replace the full answer with "
    "a summary. Existing response style, language, length and task requirements still apply; code, notation and "
    "requested formats must remain intact.",
};

// Has a fallback text, so unlike the vocabulary and length helpers it never returns null and its
// result can be appended unchecked. An absent style compares unequal to both literals and ends at
// the automatic wording, as does an unrecognised one.
const char* presentation_segment(const std::optional<std::string>& style) {
    if (style == "structured")
        return "Presentation preference: easy to scan. Use meaningful task-specific headings, ordered steps or "
               "bullets where helpful. Let the problem determine the structure; do not force an "
               "opening/bullets/closing template.";
    if (style == "natural")
        return "Presentation preference: conversational prose, ready to say aloud. Prefer short paragraphs. Keep any "
               "notation or code that the task actually requires; presentation must not remove essential reasoning.";
    return "Presentation: choose the most useful structure for THIS task automatically. Use spoken prose for a "
           "conversational interview answer, steps and working code for an algorithm, a compact comparison for a "
           "trade-off, or decisions/actions for a meeting. Combine formats only when useful; simple questions may "
           "need only one direct paragraph.";
}

// Null means that no segment is wanted, either because the level is absent or because it is none
// of the three known words. The caller has to test for it, since building a std::string from a
// null pointer is undefined behaviour.
const char* vocabulary_segment(const std::optional<std::string>& level) {
    if (level == "intermediate")
        return "Vocabulary: use natural, everyday professional vocabulary (roughly CEFR B2 level).";
    if (level == "advanced")
        return "Vocabulary: use precise, sophisticated vocabulary (roughly CEFR C1 level) where it fits naturally, "
               "while staying concise and spoken-style.";
    if (level == "simple")
        return "Vocabulary: use only the simplest, most common English words (roughly CEFR A2 level) \u2014 words a "
               "beginner already knows. No advanced, technical, academic, or business vocabulary, no idioms, no "
               "phrasal verbs, no rare synonyms. If you're unsure whether a word is simple enough, pick a simpler "
               "one. For example, say 'use' not 'utilize', 'help' not 'facilitate', 'make better' not 'optimize', "
               "'use more' not 'leverage', 'show' not 'demonstrate', 'because' not 'due to the fact that'. Sentence "
               "structure must also stay simple: short, direct sentences, one idea each (subject-verb-object), no "
               "subordinate clauses, no passive voice. Use 'but' and 'so', never formal connectors like 'however', "
               "'nevertheless', 'consequently', or 'furthermore'.";
    return nullptr;
}

// The same two words also pick the token limit in max_output_tokens_for: "long" goes with 600 and
// "short" with 160. Keep both places in step, because a new word handled only here would still run
// under the default limit of 420.
const char* length_segment(const std::optional<std::string>& length) {
    if (length == "long")
        return "Length: give a fuller, more developed answer than usual \u2014 add relevant detail, a brief example, "
               "or a short explanation of the 'why' behind the answer, while still staying spoken-style and "
               "on-topic.";
    if (length == "short")
        return "Length: keep prose very brief \u2014 1 to 2 sentences, just the core answer. For coding tasks retain "
               "the compact implementation and complexity; shorten explanation rather than omit required code.";
    return nullptr;
}

// Appends either one line that follows the speaker's language or the whole translation block,
// never both. The first variant refers to the Context and Key topics "above", so this has to run
// after those segments are in place.
void add_language_segments(std::vector<std::string>& out, const std::optional<ListenContext>& context) {
    const std::optional<std::string> language = context ? context->language : std::nullopt;
    // Absent, empty and "auto" are equivalent here and leave translation off. The test for null
    // comes first because the later ones dereference the optional. Other text is taken as the name
    // of a target language and is not checked against a list.
    if (!language || language->empty() || *language == "auto") {
        out.emplace_back(
            "Always answer in the same language the other speaker just used, regardless of the language of the "
            "Context/Key topics above.");
        return;
    }
    // Refers to the local copy above, which lives until the function returns. The text goes into
    // the sentences as given: "French" yields "Translate the question to French."
    const std::string& l = *language;
    out.push_back("Translation mode is enabled with target language: " + l + ".");
    // The count in this sentence has to match the four bracketed markers that follow. Each marker
    // is a segment of its own, so the final join puts it on a separate line with its explanation
    // below it.
    out.emplace_back("Return exactly four sections using these markers and no other section labels:");
    out.emplace_back("[ORIGINAL_QUESTION]");
    out.emplace_back("Write the other speaker's question in the conversation's original language.");
    out.emplace_back("[ORIGINAL_ANSWER]");
    out.emplace_back("Write the user's answer in the conversation's original language.");
    out.emplace_back("[TRANSLATED_QUESTION]");
    out.push_back("Translate the question to " + l + ".");
    out.emplace_back("[TRANSLATED_ANSWER]");
    out.push_back("Translate the answer to " + l + ".");
    out.push_back("If the original conversation is already in " + l + ", still fill both translated sections in " +
                  l + ".");
}

}  // namespace

std::string build_answer_instructions(const std::optional<ListenContext>& context,
                                      const std::optional<std::string>& document_context) {
    std::vector<std::string> segments(std::begin(k_fixed_segments), std::end(k_fixed_segments));
    const std::string mode = context && context->mode ? *context->mode : "general";
    segments.push_back("Conversation mode: " + mode + ".");
    // Runs without a context too, in which case the automatic presentation text is used.
    segments.emplace_back(presentation_segment(context ? context->response_style : std::nullopt));
    if (context) {
        if (const char* s = vocabulary_segment(context->vocabulary_level)) segments.emplace_back(s);
        if (const char* s = length_segment(context->response_length)) segments.emplace_back(s);
        // An empty description is skipped like an absent one. Merging lets an empty text overwrite
        // a stored one, so clearing the description removes this line instead of leaving a bare
        // label.
        if (context->description && !context->description->empty())
            segments.push_back("Context: " + *context->description);
        // The list becomes one line: the keywords "budget" and "hiring" give "Key topics: budget,
        // hiring".
        if (context->keywords && !context->keywords->empty())
            segments.push_back("Key topics: " + support::join(*context->keywords, ", "));
    }
    // The mode is not looked at here. The caller decides whether documents apply and passes none
    // when they do not.
    if (document_context && !document_context->empty())
        segments.push_back(
            "The USER's resume/background (use this to answer questions about their experience, e.g. \"tell me "
            "about yourself\"):\n" +
            *document_context);
    // Kept apart from the context block above so that the screen text lands after the documents.
    if (context && context->screen_context && !context->screen_context->empty())
        segments.push_back("What's currently visible on the user's screen: " + *context->screen_context);
    add_language_segments(segments, context);
    return support::join(segments, "\n");
}

}  // namespace vorn::realtime
