#pragma once

#include "realtime/session_record/listen_request_record.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vorn::realtime {

struct FollowUpCut {
    std::string visible;
    std::vector<Suggestion> suggestions;  // always empty while streaming
};

struct CueCut {
    std::string visible;
    std::vector<std::string> cues;  // always empty while streaming
};

// Cuts the follow-up block (a line feed, "<vorn_followups>", a JSON array,
// "</vorn_followups>") from an answer. While streaming (`final` false) the
// start of a tag that may still be cut in half is held back as well.
FollowUpCut extract_follow_up_suggestions(std::string_view text, bool final);

// Cuts the cue block ("<vorn_cues>" at the start of a line outside any code
// fence) from an answer, with the same hold-back while streaming.
CueCut extract_answer_cues(std::string_view text, bool final);

// The candidates that occur, in order and without overlapping, in the
// untranslated part of the answer; at most 5.
std::vector<std::string> select_answer_cues(std::string_view answer, const std::vector<std::string>& candidates);

}  // namespace vorn::realtime
