#pragma once

#include "config/application_context.hpp"

namespace vorn::app {

// Builds the configuration on a thread of its own with an 8 MiB stack and
// waits for it. A failure ends the process with status 101.
config::ApplicationContext build_context_on_own_thread(const shell::AssetTable& assets);

}  // namespace vorn::app
