#include "app/run.hpp"

#include "app/core.hpp"
#include "support/paths.hpp"

namespace vorn::app {

int run(platform::Platform& platform, const shell::AssetTable& assets, std::vector<std::string> args) {
    Core core(platform, assets, std::move(args), AppPaths{support::app_data_dir(), support::resources_dir()});
    return core.run();
}

}  // namespace vorn::app
