/*
 * Wraps POSIX file calls so that failures become std::system_error and opened descriptors are
 * owned by a UniqueFd. The read and write helpers retry when a signal interrupts them. A few
 * functions answer with a value where failure is an expected outcome, such as a folder that
 * already exists.
 */
#include "support/files.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vorn::support {
namespace {

// Call it straight after the failed call, before anything else can change errno.
[[noreturn]] void fail() { throw std::system_error(errno, std::generic_category()); }

}  // namespace

void UniqueFd::reset(int fd) {
    // The old descriptor is closed first, so fd must not be the one already held.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

int UniqueFd::close() {
    const int rc = m_fd >= 0 ? ::close(m_fd) : 0;
    // Forgotten even when close fails: Linux has released the number by then, and a second close
    // could hit another thread's new file. With nothing held, the result is 0.
    m_fd = -1;
    return rc;
}

std::string read_regular_file(const std::filesystem::path& path, std::size_t limit) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; O_NOCTTY keeps a terminal
    // from becoming ours.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) fail();
    struct stat info {};
    // Asks the open descriptor, not the path, so the file checked is the file read.
    if (::fstat(fd.get(), &info) != 0) fail();
    if (!S_ISREG(info.st_mode)) throw NotRegularFile();

    std::string bytes;
    // The reported size is only a hint for the reservation; the loop reads to the end or the
    // limit.
    bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), limit));
    char block[64 * 1024];
    while (bytes.size() < limit) {
        // With a limit of 100000 the first read asks for 65536 bytes and, if filled, the next for
        // 34464. A longer file is cut at the limit without an error.
        const std::size_t want = std::min(sizeof block, limit - bytes.size());
        const ssize_t n = ::read(fd.get(), block, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail();
        }
        if (n == 0) break;
        bytes.append(block, static_cast<std::size_t>(n));
    }
    return bytes;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail();
        }
        // write may take only part of the bytes; the rest goes in the next round.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// May give fewer bytes than asked, and 0 at the end of the file. pread leaves the descriptor's own
// position alone.
std::size_t read_at(int fd, std::span<unsigned char> into, std::uint64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail();
        return static_cast<std::size_t>(n);
    }
}

void rewind(int fd) {
    if (::lseek(fd, 0, SEEK_SET) != 0) fail();
}

UniqueFd create_new_file(const std::filesystem::path& path, unsigned mode, bool readable) {
    // O_EXCL makes an existing path an error, even a symbolic link.
    UniqueFd fd(::open(path.c_str(), (readable ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       static_cast<mode_t>(mode)));
    if (!fd.valid()) fail();
    return fd;
}

void set_mode(int fd, unsigned mode) {
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) fail();
}

bool make_folder(const std::filesystem::path& path, unsigned mode) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
    // Any existing entry gives false, a plain file included, so false does not prove that a folder
    // is there.
    if (errno == EEXIST) return false;
    fail();
}

std::filesystem::path make_private_folder(const std::filesystem::path& beside, std::string_view prefix) {
    std::string pattern = (beside / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp overwrites the six X in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) fail();
    // mkdtemp asks for 0700 but a umask may take bits away: set them.
    ::chmod(pattern.c_str(), 0700);
    return pattern;
}

void exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Swaps both names in one step; both must exist on the same file system.
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) fail();
}

bool can_write(const std::filesystem::path& path) { return ::access(path.c_str(), W_OK) == 0; }
bool can_execute(const std::filesystem::path& path) { return ::access(path.c_str(), X_OK) == 0; }

UniqueFd memory_file(const char* name, std::string_view bytes) {
    UniqueFd fd(::memfd_create(name, MFD_CLOEXEC));
    if (!fd.valid()) fail();
    write_all(fd.get(), bytes);
    // Writing left the position at the end; without this a reader of the descriptor would find
    // nothing.
    rewind(fd.get());
    return fd;
}

}  // namespace vorn::support
