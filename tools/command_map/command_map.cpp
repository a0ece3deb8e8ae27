// Writes the page's typed command map (web/src/shell/commands.generated.ts)
// from the command declarations the dispatcher's table is built from, so the
// page's calls are checked against the core's arguments by the TypeScript
// compiler.
//
//   command_map <file>           writes the map to <file>
//   command_map --check <file>   exits 1 when <file> differs from the map
#include "app/command_specs.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vorn::ArgSpec;
using vorn::ArgType;
using vorn::CommandSpec;
using vorn::ResultType;

std::string ts_type(const ArgSpec& arg) {
    switch (arg.type) {
        case ArgType::string: return "string";
        case ArgType::boolean: return "boolean";
        case ArgType::number:
        case ArgType::integer:
        case ArgType::count:
        case ArgType::small_count: return "number";
        case ArgType::record: return "object";
        case ArgType::array: return arg.record.empty() ? "readonly unknown[]" : "readonly object[]";
    }
    return "unknown";
}

// Empty for a result the page names itself.
std::string ts_result(ResultType result) {
    switch (result) {
        case ResultType::unknown: return "";
        case ResultType::none: return "null";
        case ResultType::boolean: return "boolean";
        case ResultType::string: return "string";
        case ResultType::number: return "number";
    }
    return "";
}

bool all_optional(const CommandSpec& spec) {
    return std::all_of(spec.args.begin(), spec.args.end(), [](const ArgSpec& a) { return a.optional; });
}

std::string command_map() {
    std::vector<const CommandSpec*> specs;
    for (const auto& spec : vorn::command_specs()) specs.push_back(&spec);
    std::sort(specs.begin(), specs.end(), [](const CommandSpec* a, const CommandSpec* b) { return a->name < b->name; });

    std::ostringstream out;
    out << "// Written by tools/command_map from the native command declarations (each\n"
           "// feature's command_list.cpp); do not edit. After changing a declaration, run\n"
           "//   cmake --build build --target update_command_map\n"
           "// The test \"command_map.current\" fails while this file is out of date.\n\n";

    out << "/** The arguments of each native command; an optional one may be absent or null. */\n"
           "export interface CommandArgs {\n";
    for (const CommandSpec* spec : specs) {
        if (spec->args.empty()) {
            out << "  " << spec->name << ": Record<string, never>;\n";
            continue;
        }
        out << "  " << spec->name << ": {\n";
        for (const ArgSpec& arg : spec->args) {
            out << "    " << arg.key << (arg.optional ? "?: " : ": ") << ts_type(arg) << (arg.optional ? " | null" : "")
                << ";";
            if (!arg.record.empty()) out << "  // " << arg.record;
            out << "\n";
        }
        out << "  };\n";
    }
    out << "}\n\n";

    out << "/** The commands that always answer the same JSON type, with that type. */\n"
           "export interface CommandResults {\n";
    for (const CommandSpec* spec : specs)
        if (auto result = ts_result(spec->result); !result.empty()) out << "  " << spec->name << ": " << result << ";\n";
    out << "}\n\n";

    out << "export type CommandName = keyof CommandArgs;\n\n";

    out << "/**\n"
           " * One signature per command: its arguments, and its result where it is fixed;\n"
           " * the caller names the result type of the others (`<T>`).\n"
           " */\n"
           "export interface InvokeCommand {\n";
    for (const CommandSpec* spec : specs) {
        const std::string result = ts_result(spec->result);
        const std::string name(spec->name);
        out << "  " << (result.empty() ? "<T>" : "") << "(cmd: '" << name << "'";
        if (!spec->args.empty())
            out << ", args" << (all_optional(*spec) ? "?" : "") << ": CommandArgs['" << name << "']";
        out << "): Promise<" << (result.empty() ? "T" : result) << ">;\n";
    }
    out << "}\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::cerr << "usage: command_map [--check] <commands.generated.ts>\n";
        return 2;
    }
    const std::string path = argv[argc - 1];
    const std::string map = command_map();
    if (check) {
        std::ifstream in(path, std::ios::binary);
        const std::string current((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (current == map) return 0;
        std::cerr << path << " is out of date with the command declarations; run\n"
                  << "  cmake --build build --target update_command_map\n"
                  << "and commit the result.\n";
        return 1;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << map;
    out.close();
    if (!out) {
        std::cerr << "cannot write " << path << "\n";
        return 1;
    }
    return 0;
}
