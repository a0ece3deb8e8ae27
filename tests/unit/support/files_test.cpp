/*
 * Checks the file helpers against real files, pipes and descriptors instead of mocks. The read and
 * create tests set up a fresh TempDir, then compare returned bytes, or the errno number that
 * error_of takes out of the thrown exception. The descriptor test needs no directory and asks the
 * kernel whether a handle is still open.
 */
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <system_error>

namespace vorn::support {
namespace {

namespace fs = std::filesystem;

// The process id in the name keeps parallel test processes apart. Tests in one process share the
// path, so each relies on the destructor having removed the tree before the next one starts.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("vorn-files-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// The stream is a temporary: it is flushed and closed at the end of the statement, so the bytes
// are on disk for the next line.
void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Gives 0 when nothing was thrown. An exception that is no system_error passes through and fails
// the test.
int error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

TEST(ReadRegularFile, TakesAtMostTheLimitAndRefusesWhatIsNoRegularFile) {
    TempDir dir;
    write(dir.path / "ten", "0123456789");
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang

    struct Case {
        const char* name;
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {{"under the limit", 64, "0123456789"}, {"at the limit", 10, "0123456789"},
                          {"one past the limit asked for", 11, "0123456789"}, {"cut at the limit", 4, "0123"},
                          {"nothing asked", 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_regular_file(dir.path / "ten", c.limit), c.expected);
    }
    EXPECT_THROW(read_regular_file(dir.path / "fifo", 10), NotRegularFile);
    EXPECT_THROW(read_regular_file(dir.path, 10), NotRegularFile);
    EXPECT_EQ(error_of([&] { read_regular_file(dir.path / "missing", 10); }), ENOENT);
}

TEST(CreateNewFile, NeverOpensWhatExistsNorFollowsALink) {
    TempDir dir;
    write(dir.path / "there", "old");
    // The link dangles on purpose: a create that followed it would make "elsewhere", which is
    // looked for below.
    fs::create_symlink(dir.path / "elsewhere", dir.path / "link");

    EXPECT_EQ(error_of([&] { create_new_file(dir.path / "there", 0600); }), EEXIST);
    EXPECT_EQ(error_of([&] { create_new_file(dir.path / "link", 0600); }), EEXIST);
    EXPECT_FALSE(fs::exists(dir.path / "elsewhere"));

    UniqueFd fd = create_new_file(dir.path / "new", 0640, /*readable=*/true);
    write_all(fd.get(), "fresh bytes");
    // Offset 6 skips "fresh ", leaving exactly the five bytes of "bytes".
    unsigned char head[5] = {};
    EXPECT_EQ(read_at(fd.get(), head, 6), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 5), "bytes");
    // The umask can only be read by setting it, so it is put back at once. Under 077, for example,
    // 0640 becomes 0600.
    const mode_t umask = ::umask(0);
    ::umask(umask);
    EXPECT_EQ(fs::status(dir.path / "new").permissions() & fs::perms::mask, static_cast<fs::perms>(0640 & ~umask));
}

TEST(UniqueFd, ClosesOnceWhateverOwnsItLast) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    {
        UniqueFd first(fds[0]);
        UniqueFd second = std::move(first);
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(second.get(), fds[0]);
    }
    errno = 0;
    // F_GETFD fails with EBADF only on a closed descriptor.
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace vorn::support
