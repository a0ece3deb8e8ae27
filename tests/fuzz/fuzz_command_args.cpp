// The argument decoding of every command the pages can call: the first byte
// picks the command (and whether the call came as bytes), the rest is the
// payload. A payload that does not fit is a CommandError with the bridge's
// text; anything else leaving decode_args, or a value read back of a type
// other than its declared one, is a fault.
#include "app/command_specs.hpp"
#include "core/command_args.hpp"
#include "core/command_error.hpp"
#include "support/strict_json.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& specs = vorn::command_specs();
    const vorn::CommandSpec& spec = specs[data[0] % specs.size()];
    const bool bytes_payload = data[0] >= 250;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    nlohmann::json payload;
    try {
        payload = vorn::support::parse_strict_json(text);
    } catch (const vorn::support::JsonReadError&) {
        return 0;
    }
    try {
        const vorn::CommandArgs args = vorn::decode_args(spec, payload, bytes_payload);
        for (const auto& arg : spec.args) {
            if (!args.has(arg.key)) {
                if (!arg.optional) std::abort();
                continue;
            }
            switch (arg.type) {
                case vorn::ArgType::string: (void)args.string(arg.key); break;
                case vorn::ArgType::boolean: (void)args.boolean(arg.key); break;
                case vorn::ArgType::number: (void)args.number(arg.key); break;
                case vorn::ArgType::integer: (void)args.integer(arg.key); break;
                case vorn::ArgType::count:
                case vorn::ArgType::small_count: {
                    const auto n = args.count(arg.key);
                    if (arg.type == vorn::ArgType::small_count && n > UINT32_MAX) std::abort();
                    break;
                }
                case vorn::ArgType::record:
                    if (!args.json(arg.key).is_object()) std::abort();
                    break;
                case vorn::ArgType::array:
                    if (!args.json(arg.key).is_array()) std::abort();
                    break;
            }
        }
    } catch (const vorn::CommandError& e) {
        (void)e.what();
    }
    return 0;
}
