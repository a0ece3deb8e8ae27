/*
 * Splits an answer into the text a user sees and the tagged blocks that follow it, and turns those
 * blocks into follow-up suggestions and cues. Both extractors work on the whole answer so far, not
 * on one fragment, and keep no state between calls. While streaming they cut the text and hold
 * back a possible tag beginning; in final mode they also parse the block's JSON array. Cue
 * candidates then go through select_answer_cues, which keeps those found in the visible answer. A
 * malformed block yields an empty list rather than an exception.
 */
#include "realtime/answers/answer_cues.hpp"

#include "support/unicode_text.hpp"
#include "support/strict_json.hpp"

#include <algorithm>
#include <optional>

namespace vorn::realtime {
namespace {

using Json = nlohmann::json;

constexpr std::string_view k_followups_open = "\n<vorn_followups>";
constexpr std::string_view k_followups_close = "</vorn_followups>";
constexpr std::string_view k_cues_open = "<vorn_cues>";
// Used for holding back alone; the search itself goes line by line with k_cues_open, since it has
// to follow code fences.
constexpr std::string_view k_cues_open_line = "\n<vorn_cues>";
constexpr std::string_view k_cues_close = "</vorn_cues>";
constexpr std::string_view k_translated_question = "[TRANSLATED_QUESTION]";
constexpr std::string_view k_original_answer = "[ORIGINAL_ANSWER]";

// Larger blocks are cut from the visible text but never parsed.
constexpr std::size_t k_max_block_bytes = 8192;
constexpr std::size_t k_max_suggestions = 3;
constexpr std::size_t k_max_label_chars = 80;
constexpr std::size_t k_max_instruction_chars = 1000;
constexpr std::size_t k_max_cues = 5;
constexpr std::size_t k_max_cue_chars = 160;
constexpr std::size_t k_min_fence_run = 3;

// The text without the longest proper beginning of `tag` (up to `longest`
// bytes) that it ends with, so that a tag split across fragments never shows.
std::string_view hold_back_tag_start(std::string_view text, std::string_view tag, std::size_t longest) {
    // Goes from the longest beginning down, so that the first match removes the most. "Yes.\n<vo"
    // comes back as "Yes."; a lone trailing line feed is held back too, since both tags passed in
    // start with one.
    for (std::size_t k = std::min(longest, text.size()); k >= 1; --k) {
        if (text.ends_with(tag.substr(0, k))) return text.substr(0, text.size() - k);
    }
    return text;
}

// The inner text of a block that ends with `close` once trailing white space
// is allowed for, trimmed; nothing when the closing tag is missing.
std::optional<std::string_view> block_inner(std::string_view block, std::string_view close) {
    // Text after the closing tag makes the block unreadable, while spaces and line feeds there do
    // not.
    if (!block.ends_with(close)) block = support::trim_white_space_end(block);
    if (!block.ends_with(close)) return std::nullopt;
    return support::trim_white_space(block.substr(0, block.size() - close.size()));
}

// A parse that throws and a value that is not an array both end as nothing.
std::optional<Json> parse_array(std::string_view inner) {
    try {
        Json value = support::parse_strict_json(inner);
        if (value.is_array()) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// An object with exactly "label" and "instruction", or an array of two texts.
std::optional<Suggestion> read_suggestion(const Json& element) {
    if (element.is_object()) {
        // The size check is what turns down an object with a third key beside the two.
        if (element.size() != 2) return std::nullopt;
        auto label = element.find("label");
        auto instruction = element.find("instruction");
        if (label == element.end() || instruction == element.end()) return std::nullopt;
        if (!label->is_string() || !instruction->is_string()) return std::nullopt;
        return Suggestion{label->get<std::string>(), instruction->get<std::string>()};
    }
    if (element.is_array() && element.size() == 2 && element[0].is_string() && element[1].is_string())
        return Suggestion{element[0].get<std::string>(), element[1].get<std::string>()};
    return std::nullopt;
}

std::vector<Suggestion> read_suggestions(std::string_view tail) {
    if (tail.size() > k_max_block_bytes) return {};
    auto inner = block_inner(tail, k_followups_close);
    if (!inner) return {};
    auto array = parse_array(*inner);
    if (!array) return {};
    std::vector<Suggestion> read;
    for (const auto& element : *array) {
        auto suggestion = read_suggestion(element);
        if (!suggestion) return {};  // one malformed element voids the whole list
        read.push_back(std::move(*suggestion));
    }
    // Second pass: the shape is known to be right, so from here a blank, over-long or repeated
    // entry is skipped by itself and the rest still count.
    std::vector<Suggestion> accepted;
    for (const auto& s : read) {
        const std::string label(support::trim_white_space(s.label));
        const std::string instruction(support::trim_white_space(s.instruction));
        if (label.empty() || instruction.empty()) continue;
        if (support::char_count(label) > k_max_label_chars ||
            support::char_count(instruction) > k_max_instruction_chars)
            continue;
        // One equal half is enough: with {"Shorter", "Cut it"} accepted, {"Shorter", "Use a list"}
        // is skipped.
        const bool repeated = std::any_of(accepted.begin(), accepted.end(), [&](const Suggestion& a) {
            return a.label == label || a.instruction == instruction;
        });
        if (repeated) continue;
        accepted.push_back({label, instruction});
        if (accepted.size() == k_max_suggestions) break;
    }
    return accepted;
}

std::vector<std::string> read_cue_candidates(std::string_view block) {
    if (block.size() > k_max_block_bytes) return {};
    auto inner = block_inner(block, k_cues_close);
    if (!inner) return {};
    auto array = parse_array(*inner);
    if (!array) return {};
    std::vector<std::string> candidates;
    for (const auto& element : *array) {
        if (!element.is_string()) return {};
        candidates.push_back(element.get<std::string>());
    }
    return candidates;
}

struct Fence {
    char32_t mark = 0;
    std::size_t run = 0;
};

// A line whose first non-white character starts a run of 3 or more backticks
// or tildes: the fence it opens, or nothing.
std::optional<Fence> fence_of(std::string_view line) {
    std::string_view rest = support::trim_white_space_start(line);
    if (rest.empty()) return std::nullopt;
    std::size_t offset = 0;
    const char32_t c = support::next_char(rest, offset);
    if (c != U'`' && c != U'~') return std::nullopt;
    std::size_t run = 1;
    // A byte comparison is enough, since both marks are ASCII and take one byte in UTF-8.
    while (offset < rest.size() && rest[offset] == static_cast<char>(c)) {
        ++offset;
        ++run;
    }
    if (run < k_min_fence_run) return std::nullopt;
    return Fence{c, run};
}

}  // namespace

FollowUpCut extract_follow_up_suggestions(std::string_view text, bool final) {
    const std::size_t at = text.find(k_followups_open);
    if (at != std::string_view::npos) {
        FollowUpCut cut{std::string(text.substr(0, at)), {}};
        if (final) cut.suggestions = read_suggestions(text.substr(at + k_followups_open.size()));
        return cut;
    }
    if (final) return {std::string(text), {}};
    return {std::string(hold_back_tag_start(text, k_followups_open, k_followups_open.size() - 1)), {}};
}

// Walks the answer line by line, because a cue tag counts only outside a code fence and at the
// start of a line other than the first. For "Yes.\n<vorn_cues>" the tag line starts at 5, and the
// visible text is the first 4 bytes, without the line feed.
CueCut extract_answer_cues(std::string_view text, bool final) {
    std::optional<Fence> open;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t newline = text.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        const std::string_view line = text.substr(start, end - start);
        if (auto fence = fence_of(line)) {
            // A closing fence needs the same mark and at least the opening run: three backticks do
            // not close a fence opened with four, and tildes do not close backticks.
            if (!open) open = fence;
            else if (fence->mark == open->mark && fence->run >= open->run) open.reset();
        } else if (!open && start > 0 && line.starts_with(k_cues_open)) {
            CueCut cut{std::string(text.substr(0, start - 1)), {}};
            if (final) {
                auto candidates = read_cue_candidates(text.substr(start + k_cues_open.size()));
                if (!candidates.empty()) cut.cues = select_answer_cues(cut.visible, candidates);
            }
            return cut;
        }
        start = end;
    }
    // Inside an open fence a tag is plain code, so nothing is held back.
    if (open) return {std::string(text), {}};
    // Held back in final mode too: a final answer loses a trailing line feed.
    return {std::string(hold_back_tag_start(text, k_cues_open_line, k_cues_open.size())), {}};
}

std::vector<std::string> select_answer_cues(std::string_view answer, const std::vector<std::string>& candidates) {
    std::string_view region = answer;
    // The tail from [TRANSLATED_QUESTION] on goes first, so an [ORIGINAL_ANSWER] that comes after
    // it is not looked at.
    if (auto at = region.find(k_translated_question); at != std::string_view::npos) region = region.substr(0, at);
    if (auto at = region.find(k_original_answer); at != std::string_view::npos)
        region = region.substr(at + k_original_answer.size());

    std::size_t position = 0;
    std::vector<std::string> accepted;
    for (const auto& candidate : candidates) {
        const std::string_view cue = support::trim_white_space(candidate);
        if (cue.empty() || support::char_count(cue) > k_max_cue_chars) continue;
        if (cue.find_first_of("<>\n\r") != std::string_view::npos) continue;
        if (std::find(accepted.begin(), accepted.end(), cue) != accepted.end()) continue;
        // The search moves forward only. In "alpha beta gamma" the candidates beta, alpha, gamma
        // give beta at 6, so the next search starts at 10: alpha is no longer found and is
        // skipped, gamma matches at 11. A skipped candidate leaves the position where it was.
        const std::size_t at = region.find(cue, position);
        if (at == std::string_view::npos) continue;
        accepted.emplace_back(cue);
        if (accepted.size() == k_max_cues) break;
        position = at + cue.size();
    }
    return accepted;
}

}  // namespace vorn::realtime
