#include "support/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vorn::support {
namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // close() reports late write errors of some file systems: check it.
    int release_and_close() {
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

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
            Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
            if (out.get() < 0) throw std::system_error(errno, std::generic_category());
            write_all(out.get(), bytes);
            check(::fsync(out.get()));
            check(out.release_and_close());
        }
        check(::rename(temp.c_str(), file.c_str()));
        // The rename itself is only durable once the folder's entry is on disk.
        Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0) throw std::system_error(errno, std::generic_category());
        check(::fsync(dir.get()));
    } catch (const std::system_error& e) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw std::runtime_error("failed to write " + file.filename().string() + ": " + e.code().message());
    }
}

}  // namespace vorn::support
