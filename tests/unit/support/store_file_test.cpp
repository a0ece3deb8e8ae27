/*
 * Checks how a file that SQLite rejects is set aside: the name its copy gets, and that opening the
 * path anyway yields a working database. The second test follows one file from damage through
 * reopening to the notes that report the move, all in a temporary directory.
 */
#include "support/sqlite.hpp"
#include "support/store_file.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorn::support {
namespace {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp replaces the X's in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/vorn-store-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(StoreFile, TheDamagedCopyIsNamedByTheUtcTime) {
    // 2027-01-02 03:04:05 UTC, whatever the machine's time zone.
    const auto at = std::chrono::system_clock::from_time_t(1798859045);
    EXPECT_EQ(damaged_copy_name("/data/vorn-settings.json", at), "/data/vorn-settings.json.damaged-20270102T030405Z");
}

TEST(StoreFile, AFileSqliteCallsNoDatabaseIsSetAsideOnce) {
    TempDir dir;
    const auto file = dir.path / "notes.db";
    // These bytes lack the header that SQLite expects at the start of a database.
    std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
    {
        SQLite::Database db = open_database(dir.path, "notes.db");
        db.exec("CREATE TABLE t (a)");
        db.exec("INSERT INTO t VALUES (1)");
    }
    const auto notes = set_aside_stores(dir.path);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(read_all(notes[0].moved_to), std::string(4096, 'x'));
    EXPECT_NE(notes[0].reason.find("not a database"), std::string::npos) << notes[0].reason;

    // The new database is a real one: it stays where it is.
    EXPECT_EQ(open_database(dir.path, "notes.db").execAndGet("SELECT a FROM t").getInt(), 1);
    // Reopening the sound database adds no note, so the count stays at 1.
    EXPECT_EQ(set_aside_stores(dir.path).size(), 1u);
}

}  // namespace
}  // namespace vorn::support
