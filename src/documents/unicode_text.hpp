#pragma once

#include "support/unicode_text.hpp"

#include <string_view>

// The Unicode rules the documents use: White_Space trimming, scalar counts and
// lower-casing are the app's own (support/unicode_text); the readers add a
// check that bytes are well-formed UTF-8.
namespace vorn::documents {

using support::char_count;
using support::is_blank;
using support::lower_case;
using support::trim_white_space;

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace vorn::documents
