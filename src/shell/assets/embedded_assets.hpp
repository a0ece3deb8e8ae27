#pragma once

#include "shell/assets/asset_table.hpp"

namespace vorn::shell {

// The table that embed_assets generated for the library this executable
// links (vorn_embed_assets in CMake); constant data, nothing built at start-up.
const AssetTable& embedded_assets();

}  // namespace vorn::shell
