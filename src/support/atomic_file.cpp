#include "support/atomic_file.hpp"

#include "support/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vorn::support {
namespace {

void check(int rc) {
    if (rc != 0) throw std::system_error(errno, std::generic_category());
}

}  // namespace

void write_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    std::filesystem::path temp = file;
    temp += ".tmp";
    try {
        std::filesystem::create_directories(folder);
        {
            // 0600: the file holds the user's own preferences, nobody else's business.
            UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
            if (out.get() < 0) throw std::system_error(errno, std::generic_category());
            write_all(out.get(), bytes);
            check(::fsync(out.get()));
            // close() reports late write errors of some file systems: check it.
            check(out.close());
        }
        check(::rename(temp.c_str(), file.c_str()));
        // The rename itself is only durable once the folder's entry is on disk.
        UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0) throw std::system_error(errno, std::generic_category());
        check(::fsync(dir.get()));
    } catch (const std::system_error& e) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw std::runtime_error("failed to write " + file.filename().string() + ": " + e.code().message());
    }
}

}  // namespace vorn::support
