#pragma once

#include "core/command_signature.hpp"

#include <vector>

namespace vorn {

// Every command the pages can call, in the order of the command table.
const std::vector<CommandSpec>& command_specs();

}  // namespace vorn
