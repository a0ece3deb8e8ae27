#pragma once

#include <string>
#include <string_view>

namespace vorn::realtime {

// Lower-cased, every character but letters and numbers made a word break,
// the words joined by single spaces: "What's up?" and "what s up" match.
std::string normalize_question_text(std::string_view text);

}  // namespace vorn::realtime
