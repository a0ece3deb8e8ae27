#pragma once

#include <string>
#include <vector>

namespace vorn::platform {
class Platform;
}
namespace vorn::shell {
class AssetTable;
}

namespace vorn::app {

// The run step on a given desktop: the configuration on its own thread, the
// plug-ins in order, the hooks, the shell, then the event loop.
int run(platform::Platform& platform, const shell::AssetTable& assets, std::vector<std::string> args);

}  // namespace vorn::app
