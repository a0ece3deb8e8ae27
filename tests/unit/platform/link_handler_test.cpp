/*
 * Checks how the program registers itself as the desktop's handler for its link scheme. Two text
 * functions are tested on tables of input and output: one builds the Exec value, the other edits
 * the list of default applications. The last test runs the whole registration on a temporary
 * folder tree, where each step builds on the files the previous one left, so their order matters.
 */
#include "platform/link_handler.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vorn::platform {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the unique suffix over the X's in place, so the pattern must be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/vorn-links-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    // Runs on an early return from a failed ASSERT too, so the tree does not stay behind.
    ~TempDir() { fs::remove_all(path); }
};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    // Replaces earlier content. The temporary stream is closed at the end of the statement, so a
    // read that follows sees all the bytes.
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(DesktopExecLine, QuotesAndEscapesWhatTheDesktopWouldSplitOrExpand) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // Two escapes stack up: within quotes a dollar sign, quote or backslash gets a backslash, then
    // every backslash is doubled for the entry file's own string rules. A dollar sign thus gains
    // two backslashes and one backslash becomes four, which the C++ literals double again. A
    // percent sign is doubled because a single one starts a field code such as %u.
    const Case cases[] = {
        {"/opt/vorn/bin/vorn", "/opt/vorn/bin/vorn %u"},
        {"/home/a b/vorn/bin/vorn", "\"/home/a b/vorn/bin/vorn\" %u"},
        {"/home/100%/bin/vorn", "/home/100%%/bin/vorn %u"},
        {"/home/$x/bin/vorn", "\"/home/\\\\$x/bin/vorn\" %u"},
        {"/home/a\"b/bin/vorn", "\"/home/a\\\\\"b/bin/vorn\" %u"},
        {"/home/a\\b/bin/vorn", "\"/home/a\\\\\\\\b/bin/vorn\" %u"},
        {"/home/é/bin/vorn", "/home/é/bin/vorn %u"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(desktop_exec_line(c.path), c.exec);
    }
    // A relative path, a line break and a byte that is not valid UTF-8 are refused instead of
    // escaped.
    for (const char* bad : {"bin/vorn", "/home/a\nb/vorn", "/home/\xff/vorn"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(desktop_exec_line(bad), std::invalid_argument);
    }
}

TEST(DefaultApplication, SetsTheLinkDefaultAndKeepsEveryOtherLine) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
    };
    // The new line goes directly under the group's header, and an older line for the same type is
    // dropped from that group only: the same key under Added Associations stays. A group that has
    // to be added after others is set off by a blank line.
    const Case cases[] = {
        {"no file", "", "[Default Applications]\nx-scheme-handler/vorn=vorn.desktop;\n"},
        {"other groups",
         "[Added Associations]\ntext/plain=gedit.desktop;\n",
         "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\nx-scheme-handler/vorn=vorn.desktop;\n"},
        {"an older default replaced, others kept",
         "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/vorn=old-vorn.desktop\n"
         "[Added Associations]\nx-scheme-handler/vorn=old-vorn.desktop;\n",
         "[Default Applications]\nx-scheme-handler/vorn=vorn.desktop;\ntext/html=firefox.desktop\n"
         "[Added Associations]\nx-scheme-handler/vorn=old-vorn.desktop;\n"},
        {"a similar type untouched",
         "[Default Applications]\nx-scheme-handler/vornx=x.desktop\n",
         "[Default Applications]\nx-scheme-handler/vorn=vorn.desktop;\nx-scheme-handler/vornx=x.desktop\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string once = with_default_application(c.before, "x-scheme-handler/vorn", "vorn.desktop");
        EXPECT_EQ(once, c.after);
        // A second pass over the result must change nothing, or repeated registration would keep
        // altering the file.
        EXPECT_EQ(with_default_application(once, "x-scheme-handler/vorn", "vorn.desktop"), once);
    }
}

TEST(LinkHandler, RegistersOnceAndAgainWhenTheCopyMoved) {
    TempDir dir;
    const fs::path resources = dir.path / "copy" / "resources";
    write(resources / "vorn.desktop", "[Desktop Entry]\nName=Vorn\nExec=vorn %u\nIcon=vorn\n");
    write(resources / "icons" / "hicolor" / "48x48" / "apps" / "vorn.png", "png-48");
    write(resources / "icons" / "hicolor" / "256x256" / "apps" / "vorn.png", "png-256");
    // Both folders lie in the temporary tree, so the test leaves the user's real desktop settings
    // alone.
    const DesktopFolders folders{dir.path / "data", dir.path / "config"};
    write(folders.config_home / "mimeapps.list", "[Default Applications]\ntext/html=firefox.desktop\n");

    ASSERT_TRUE(register_link_handler("/opt/vorn/bin/vorn", resources, folders));
    const fs::path entry = folders.data_home / "applications" / "vorn.desktop";
    // Only the Exec line differs from the resource file; the other lines are carried over.
    EXPECT_EQ(read(entry), "[Desktop Entry]\nName=Vorn\nExec=/opt/vorn/bin/vorn %u\nIcon=vorn\n");
    EXPECT_EQ(read(folders.config_home / "mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/vorn=vorn.desktop;\ntext/html=firefox.desktop\n");
    EXPECT_EQ(read(folders.data_home / "icons" / "hicolor" / "48x48" / "apps" / "vorn.png"), "png-48");
    EXPECT_EQ(read(folders.data_home / "icons" / "hicolor" / "256x256" / "apps" / "vorn.png"), "png-256");

    // The next start finds everything in place.
    EXPECT_FALSE(register_link_handler("/opt/vorn/bin/vorn", resources, folders));
    // A moved copy, or another program that took the link or an icon, is put right.
    EXPECT_TRUE(register_link_handler("/home/me/Vorn/bin/vorn", resources, folders));
    EXPECT_EQ(read(entry), "[Desktop Entry]\nName=Vorn\nExec=/home/me/Vorn/bin/vorn %u\nIcon=vorn\n");
    // The default and an icon are altered together, so it is the two reads below, not the return
    // value, that show each was restored.
    write(folders.config_home / "mimeapps.list", "[Default Applications]\nx-scheme-handler/vorn=other.desktop\n");
    write(folders.data_home / "icons" / "hicolor" / "48x48" / "apps" / "vorn.png", "stale");
    EXPECT_TRUE(register_link_handler("/home/me/Vorn/bin/vorn", resources, folders));
    EXPECT_EQ(read(folders.config_home / "mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/vorn=vorn.desktop;\n");
    EXPECT_EQ(read(folders.data_home / "icons" / "hicolor" / "48x48" / "apps" / "vorn.png"), "png-48");

    // The entry is built from this resource, so registration throws without it, even though an
    // installed entry exists.
    fs::remove(resources / "vorn.desktop");
    EXPECT_THROW(register_link_handler("/opt/vorn/bin/vorn", resources, folders), std::runtime_error);
}

}  // namespace
}  // namespace vorn::platform
