#include "core/command_table.hpp"

#include <stdexcept>

namespace vorn {

CommandTable::CommandTable(const std::vector<CommandSpec>& specs) : m_specs(specs) {
    for (const auto& spec : m_specs) m_entries.emplace(std::string(spec.name), Entry{&spec, {}, {}, {}});
}

CommandTable::Entry& CommandTable::entry_for(std::string_view name, CommandKind a, CommandKind b) {
    auto it = m_entries.find(name);
    if (it == m_entries.end()) throw std::logic_error("no command named " + std::string(name) + " in the table");
    if (it->second.spec->kind != a && it->second.spec->kind != b)
        throw std::logic_error("command " + std::string(name) + " registered with the wrong kind");
    if (it->second.sync || it->second.async || it->second.text) throw std::logic_error("command " + std::string(name) + " registered twice");
    return it->second;
}

void CommandTable::sync(std::string_view name, SyncHandler handler) {
    entry_for(name, CommandKind::sync, CommandKind::inline_body).sync = std::move(handler);
}

void CommandTable::async(std::string_view name, AsyncHandler handler) {
    entry_for(name, CommandKind::async, CommandKind::async).async = std::move(handler);
}

void CommandTable::sync_text(std::string_view name, TextHandler handler) {
    entry_for(name, CommandKind::sync, CommandKind::inline_body).text = std::move(handler);
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
    auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::unimplemented() const {
    std::vector<std::string> out;
    for (const auto& spec : m_specs) {
        const auto& e = m_entries.at(std::string(spec.name));
        if (!e.sync && !e.async && !e.text) out.emplace_back(spec.name);
    }
    return out;
}

}  // namespace vorn
