#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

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

    static CommandResult success(Json v = nullptr) { return {true, std::move(v), {}, {}}; }
    static CommandResult success_text(std::string json) { return {true, nullptr, {}, std::move(json)}; }
    static CommandResult failure(std::string text) { return {false, nullptr, std::move(text), {}}; }
};

// The text a page receives for a result: {"ok": value} or {"err": text}. A
// value given as text goes in as it is, without being read or copied again.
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
