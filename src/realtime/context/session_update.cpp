/*
 * Assembles the session settings as nested JSON and wraps them in the update message. Input and
 * output share one audio format, and the optional parts are added after the fixed ones.
 */
#include "realtime/context/session_update.hpp"

namespace vorn::realtime {

nlohmann::json build_session_update(const std::string& instructions, const std::vector<std::string>& languages) {
    using Json = nlohmann::json;
    const Json pcm = {{"type", "audio/pcm"}, {"rate", 24000}};
    Json transcription = {{"model", "gpt-live-transcribe"}};
    if (!languages.empty()) transcription["languages"] = languages;
    // A braced list whose elements are all pairs starting with a string becomes an object, so each
    // entry here is a key with its value.
    const Json turn_detection = {
        {"type", "server_vad"},          {"threshold", 0.5},         {"prefix_padding_ms", 500},
        {"silence_duration_ms", 1300},   {"create_response", false}, {"interrupt_response", false},
    };
    Json session = {
        {"type", "realtime"},
        {"output_modalities", Json::array({"text"})},
        {"audio",
         {{"input", {{"format", pcm}, {"transcription", transcription}, {"turn_detection", turn_detection}}},
          {"output", {{"format", pcm}, {"voice", "alloy"}}}}},
    };
    if (!instructions.empty()) session["instructions"] = instructions;
    return {{"type", "session.update"}, {"session", session}};
}

}  // namespace vorn::realtime
