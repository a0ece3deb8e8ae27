/*
 * Reduces a question to a comparable form in one pass over its lower-cased text, so that
 * differences in case, punctuation and spacing vanish.
 */
#include "realtime/answers/question_text.hpp"

#include "support/unicode_text.hpp"

namespace vorn::realtime {

std::string normalize_question_text(std::string_view text) {
    const std::string lower = support::lower_case(text);
    std::string spaced;
    spaced.reserve(lower.size());
    std::size_t offset = 0;
    while (offset < lower.size()) {
        const std::size_t at = offset;
        const char32_t c = support::next_char(lower, offset);
        // Copies the character's bytes from at to offset, so multi-byte letters stay whole.
        if (support::is_alphanumeric(c)) spaced.append(lower, at, offset - at);
        else spaced += ' ';
    }
    return support::join(support::split_white_space(spaced), " ");
}

}  // namespace vorn::realtime
