#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::shell {

// One call from a page, as the bridge received it.
struct Invocation {
    std::string window;  // label of the web view that delivered the call
    std::string command;
    nlohmann::json args = nlohmann::json::object();
    // Pages may send raw bytes instead of a JSON object (audio chunks).
    bool bytes_payload = false;
    std::string bytes;
};

// Results and event payloads keep their members in the order they were
// written: records go out in their declared order.
using Json = nlohmann::ordered_json;

struct CommandResult {
    bool ok = true;
    Json value;  // null for commands that return nothing
    std::string error;
    // The value already written as JSON text (a big listing); `value` is then unused.
    std::optional<std::string> text;
    // Bytes in front of `text` that are not part of the value: room for the envelope.
    std::size_t text_room = 0;

    static CommandResult success(Json v = nullptr) { return {true, std::move(v), {}, {}, 0}; }
    static CommandResult success_text(std::string json, std::size_t room = 0) {
        return {true, nullptr, {}, std::move(json), room};
    }
    static CommandResult failure(std::string text) { return {false, nullptr, std::move(text), {}, 0}; }
};

// The front of the envelope of a value given as text.
inline constexpr std::string_view k_ok_front = R"({"ok":)";

// The text a page receives for a result: {"ok": value} or {"err": text}. A
// value given as text goes in as it is, without being read or copied again;
// with room enough in front of it, the envelope is written there and nothing
// moves.
std::string answer_text(CommandResult result);

// Called exactly once per invocation, from any thread.
using Responder = std::function<void(CommandResult)>;
using CommandHook = std::function<void(Invocation, Responder)>;

// A shell command answered on the main thread; it throws std::exception for
// its error text.
using ShellCommand = std::function<nlohmann::json(const std::string& window, const nlohmann::json& args)>;

// Serialises for pages and logs: invalid UTF-8 is replaced, never thrown on.
std::string to_json_text(const nlohmann::json& value);
std::string to_json_text(const Json& value);

}  // namespace vorn::shell
