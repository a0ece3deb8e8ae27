#pragma once

#include "core/command_signature.hpp"
#include "core/command_error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace vorn {

// A command's arguments, decoded by the table's types. A key the command
// declares optional and the page left out (or sent as null) is absent.
class CommandArgs {
public:
    using Value = std::variant<std::string, bool, double, std::int64_t, std::uint64_t, nlohmann::json>;

    CommandArgs() = default;
    CommandArgs(std::string command, std::map<std::string, Value, std::less<>> values)
        : m_command(std::move(command)), m_values(std::move(values)) {}

    bool has(std::string_view key) const { return m_values.find(key) != m_values.end(); }

    const std::string& string(std::string_view key) const { return get<std::string>(key); }
    bool boolean(std::string_view key) const { return get<bool>(key); }
    double number(std::string_view key) const { return get<double>(key); }
    std::int64_t integer(std::string_view key) const { return get<std::int64_t>(key); }
    std::uint64_t count(std::string_view key) const { return get<std::uint64_t>(key); }
    const nlohmann::json& json(std::string_view key) const { return get<nlohmann::json>(key); }

    template <class T>
    std::optional<T> optional(std::string_view key) const {
        auto it = m_values.find(key);
        if (it == m_values.end()) return std::nullopt;
        return std::get<T>(it->second);
    }

    // Reads a record argument with its reader; the reader's failure becomes
    // the bridge's invalid-args text naming the key and the command.
    template <class Reader>
    auto record(std::string_view key, Reader&& reader) const -> decltype(reader(std::declval<const nlohmann::json&>())) {
        try {
            return reader(json(key));
        } catch (const nlohmann::json::exception&) {
            // The library's texts quote the value; ours name the key.
            throw CommandError(invalid_args(key, "a member does not fit its expected type"));
        } catch (const std::exception& e) {
            throw CommandError(invalid_args(key, e.what()));
        }
    }

    std::string invalid_args(std::string_view key, std::string_view why) const;
    const std::string& command() const { return m_command; }

private:
    template <class T>
    const T& get(std::string_view key) const {
        auto it = m_values.find(key);
        if (it == m_values.end()) throw CommandError("command " + m_command + " missing required key " + std::string(key));
        return std::get<T>(it->second);
    }

    std::string m_command;
    std::map<std::string, Value, std::less<>> m_values;
};

// Decodes the payload of `spec` in table order. Throws CommandError with the
// bridge's texts for the first argument that does not fit.
CommandArgs decode_args(const CommandSpec& spec, const nlohmann::json& payload, bool bytes_payload);

}  // namespace vorn
