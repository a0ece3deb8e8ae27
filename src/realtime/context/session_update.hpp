#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vorn::realtime {

// The "session.update" client message: text answers only, 24 kHz PCM in,
// transcription, and voice-activity detection that never starts or
// interrupts a response by itself. Keys in ascending byte order (a plain
// nlohmann::json map). "languages" and "instructions" are left out when empty.
nlohmann::json build_session_update(const std::string& instructions, const std::vector<std::string>& languages);

}  // namespace vorn::realtime
