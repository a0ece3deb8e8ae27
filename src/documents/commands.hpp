#pragma once

namespace vorn {
class CommandTable;
}

namespace vorn::documents {

// The documents commands: the store's readers and clears, the imports and the
// context summary.
void register_commands(CommandTable& table);

}  // namespace vorn::documents
