#include "core/command_args.hpp"

#include "support/strict_json.hpp"

#include <cmath>
#include <limits>

namespace vorn {
namespace {

std::string expected(ArgType type) {
    switch (type) {
        case ArgType::string: return "a string";
        case ArgType::boolean: return "a boolean";
        case ArgType::number: return "a number";
        case ArgType::integer: return "a signed 64-bit integer";
        case ArgType::count: return "an unsigned 64-bit integer";
        case ArgType::small_count: return "an unsigned 32-bit integer";
        case ArgType::record: return "a map";
        case ArgType::array: return "a sequence";
    }
    return "a value";
}

struct Mismatch {
    std::string why;
};

CommandArgs::Value convert(const ArgSpec& arg, const nlohmann::json& v) {
    auto wrong_type = [&] { return Mismatch{"invalid type: " + support::describe_json(v) + ", expected " + expected(arg.type)}; };
    auto wrong_value = [&] { return Mismatch{"invalid value: " + support::describe_json(v) + ", expected " + expected(arg.type)}; };
    switch (arg.type) {
        case ArgType::string:
            if (!v.is_string()) throw wrong_type();
            return v.get<std::string>();
        case ArgType::boolean:
            if (!v.is_boolean()) throw wrong_type();
            return v.get<bool>();
        case ArgType::number:
            if (!v.is_number()) throw wrong_type();
            return v.get<double>();
        case ArgType::integer:
            if (v.is_number_unsigned()) {
                if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    throw wrong_value();
                return static_cast<std::int64_t>(v.get<std::uint64_t>());
            }
            if (!v.is_number_integer()) throw wrong_type();
            return v.get<std::int64_t>();
        case ArgType::count:
        case ArgType::small_count: {
            if (v.is_number_float()) throw wrong_type();
            if (!v.is_number_integer()) throw wrong_type();  // number_unsigned is a number_integer too
            if (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) throw wrong_value();
            const auto n = v.get<std::uint64_t>();
            if (arg.type == ArgType::small_count && n > std::numeric_limits<std::uint32_t>::max()) throw wrong_value();
            return n;
        }
        case ArgType::record:
            if (!v.is_object()) throw wrong_type();
            return v;
        case ArgType::array:
            if (!v.is_array()) throw wrong_type();
            return v;
    }
    throw wrong_type();
}

}  // namespace

std::string CommandArgs::invalid_args(std::string_view key, std::string_view why) const {
    return "invalid args `" + std::string(key) + "` for command `" + m_command + "`: " + std::string(why);
}

CommandArgs decode_args(const CommandSpec& spec, const nlohmann::json& payload, bool bytes_payload) {
    const std::string command(spec.name);
    std::map<std::string, CommandArgs::Value, std::less<>> values;
    CommandArgs partial(command, {});
    for (const auto& arg : spec.args) {
        if (bytes_payload)
            throw CommandError("command " + command + " expected a value for key " + std::string(arg.key) +
                               " but the IPC call used a bytes payload");
        const nlohmann::json* value = nullptr;
        if (payload.is_object()) {
            auto it = payload.find(arg.key);
            if (it != payload.end() && !it->is_null()) value = &*it;
        }
        if (value == nullptr) {
            if (arg.optional) continue;
            throw CommandError("command " + command + " missing required key " + std::string(arg.key));
        }
        try {
            values.emplace(std::string(arg.key), convert(arg, *value));
        } catch (const Mismatch& m) {
            throw CommandError(partial.invalid_args(arg.key, m.why));
        }
    }
    return CommandArgs(command, std::move(values));
}

}  // namespace vorn
