#pragma once

#include "realtime/context/listen_context.hpp"

#include <optional>
#include <string>

namespace vorn::realtime {

// The instructions that tell the answer model how to help the user: one
// segment per rule, joined by single line feeds. Pure; cannot fail.
std::string build_answer_instructions(const std::optional<ListenContext>& context,
                                      const std::optional<std::string>& document_context);

}  // namespace vorn::realtime
