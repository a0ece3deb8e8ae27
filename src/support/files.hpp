#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn::support {

// An open file descriptor with one owner: closed when dropped, moved but
// never copied. -1 holds nothing.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Gives the descriptor up: the caller closes it.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes what it holds (errors ignored) and holds `fd` instead.
    void reset(int fd = -1);
    // Closes now and answers close()'s own result: some file systems report
    // late write errors only there, so a writer checks it.
    int close();

private:
    int m_fd = -1;
};

// A path that names something other than a regular file (a folder, a FIFO,
// a device).
class NotRegularFile : public std::runtime_error {
public:
    NotRegularFile() : std::runtime_error("not a regular file") {}
};

// At most `limit` bytes from the start of the regular file at `path`, opened
// without blocking so that a FIFO or a device named by the user cannot hang
// the read. A caller that must tell "too large" asks for one byte more than
// it takes. Throws NotRegularFile, or std::system_error with the system's
// error for a file that cannot be opened or read.
std::string read_regular_file(const std::filesystem::path& path, std::size_t limit);

// Every byte to `fd`, retrying interrupted writes. Throws std::system_error.
void write_all(int fd, std::string_view bytes);

// Up to `into.size()` bytes from `offset` without moving the file position;
// 0 at the end. Throws std::system_error.
std::size_t read_at(int fd, std::span<unsigned char> into, std::uint64_t offset);

// Moves the file position back to the start. Throws std::system_error.
void rewind(int fd);

// A file created by this call (never one that existed, never through a final
// link), with permission bits `mode`, open for writing, and for reading too
// when `readable`. Throws std::system_error.
UniqueFd create_new_file(const std::filesystem::path& path, unsigned mode, bool readable = false);

// Sets the permission bits of the open file. Throws std::system_error.
void set_mode(int fd, unsigned mode);

// Makes one folder with permission bits `mode` (less the umask). False when
// something of that name already exists (of any kind: the caller checks);
// throws std::system_error for any other failure.
bool make_folder(const std::filesystem::path& path, unsigned mode);

// A new folder in `beside`, named `prefix` and six random characters, that
// only this user may enter. Throws std::system_error.
std::filesystem::path make_private_folder(const std::filesystem::path& beside, std::string_view prefix);

// Swaps two existing paths in one step, so that neither is ever missing.
// Throws std::system_error.
void exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether this process may write in / run what `path` names.
bool can_write(const std::filesystem::path& path);
bool can_execute(const std::filesystem::path& path);

// An anonymous in-memory file (closed at exec) holding `bytes`, its position
// at the start: a child's standard input written before the child starts.
// Throws std::system_error.
UniqueFd memory_file(const char* name, std::string_view bytes);

}  // namespace vorn::support
