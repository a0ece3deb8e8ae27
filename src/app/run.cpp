/*
 * Builds the application root with the resolved data and resource folders and returns its run
 * result as the exit code.
 */
#include "app/run.hpp"

#include "app/app_root.hpp"
#include "support/paths.hpp"

namespace vorn::app {

int run(platform::Platform& platform, const shell::AssetTable& assets, std::vector<std::string> args) {
    AppRoot root(platform, assets, std::move(args), AppPaths{support::app_data_dir(), support::resources_dir()});
    return root.run();
}

}  // namespace vorn::app
