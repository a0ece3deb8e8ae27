#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vorn::updater {

struct UnpackLimits {
    std::uint64_t max_bytes = std::uint64_t{1} << 30;  // file contents, added up
    std::uint64_t max_entries = 20'000;
};

class UnpackError : public std::runtime_error {
public:
    explicit UnpackError(const std::string& reason) : std::runtime_error("Update package is not valid: " + reason) {}
};

// Unpacks the gzip tar read from `fd` (from its start) into the empty folder
// `into`: regular files and folders only, relative names without "..", no
// links, devices or set-id bits, within `limits`. The tree must hold
// `bin/vorn` (made 0755) and `resources/`. Throws UnpackError; what was
// written stays in `into` for the caller to remove.
void unpack_package(int fd, const std::filesystem::path& into, const UnpackLimits& limits = {});

}  // namespace vorn::updater
