/*
 * Turns titles into PDF file names and picks the folder proposed for a new PDF, then compares both
 * with fixed expectations. The folder checks share one temporary tree and one memory file, so each
 * step builds on what earlier steps created, remembered or removed. A remembered folder wins, then
 * documents, then home, and the first two are passed over when they do not exist.
 */
#include "platform/linux/print_file_name.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace vorn::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

TEST(PdfFileName, MakesTheTitleSafeForAFileName) {
    struct Case {
        const char* what;
        std::string title;
        std::string expected;
    };
    const std::string long_title(200, 'a');
    // 59 two-byte letters and one more: the cut at 120 bytes falls inside none.
    std::string accented;
    // 61 letters of two bytes make 122 bytes, so a cut at 120 keeps 60 whole letters. With an "a"
    // in front, byte 120 is the first half of a letter, so that case keeps 1 + 118 = 119 bytes.
    for (int i = 0; i < 61; ++i) accented += "\xC3\xA9";  // é
    // A run of separators or control characters becomes one blank and the ends are then trimmed,
    // which is why the final \x7f leaves nothing behind. In ".pdf" the leading dot goes first, so
    // "pdf" is a title and still gets its extension.
    const Case cases[] = {
        {"plain title", "Weekly sync", "Weekly sync.pdf"},
        {"slashes", "Q3/Q4 plan", "Q3 Q4 plan.pdf"},
        {"only a slash", "/", "Note.pdf"},
        {"control characters", "Line one\nline\ttwo\x7f", "Line one line two.pdf"},
        {"C1 control", "a\xC2\x85" "b", "a b.pdf"},
        {"leading dots", "..hidden", "hidden.pdf"},
        {"dots then blanks", ". . x", "x.pdf"},
        {"blanks around", "   Roadmap   ", "Roadmap.pdf"},
        {"empty", "", "Note.pdf"},
        {"blanks only", "  \n ", "Note.pdf"},
        {"dots only", "...", "Note.pdf"},
        {"already a pdf", "Report.PDF", "Report.PDF"},
        {"bare extension", ".pdf", "pdf.pdf"},
        {"long title", long_title, std::string(120, 'a') + ".pdf"},
        {"long two-byte title", accented, accented.substr(0, 120) + ".pdf"},
        {"cut on a character boundary", "a" + accented, "a" + accented.substr(0, 118) + ".pdf"},
        {"unicode kept", "Réunion 会议", "Réunion 会议.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pdf_file_name(c.title), c.expected);
    }
}

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp overwrites the X characters in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/vorn-print-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
};

TEST(PrintFolder, ProposesTheLastFolderElseDocumentsElseHome) {
    TempDir tmp;
    // The "data" folder does not exist yet, so reading the memory back later also shows that
    // remembering creates it.
    const fs::path memory = tmp.path / "data" / "print_folder";
    const fs::path documents = tmp.path / "Documents", home = tmp.path / "home", chosen = tmp.path / "exports";
    fs::create_directories(home);
    fs::create_directories(chosen);

    // No documents folder yet: home.
    EXPECT_EQ(proposed_pdf_path("Sync", memory, documents, home), home / "Sync.pdf");
    fs::create_directories(documents);
    EXPECT_EQ(proposed_pdf_path("Sync", memory, documents, home), documents / "Sync.pdf");
    // An empty documents path counts as no documents folder, even though the directory now exists.
    EXPECT_EQ(proposed_pdf_path("Sync", memory, fs::path(), home), home / "Sync.pdf");

    // The folder of the file the dialog wrote is proposed next time.
    remember_print_folder(memory, chosen / "Other name.pdf");
    EXPECT_EQ(remembered_print_folder(memory), chosen);
    EXPECT_EQ(proposed_pdf_path("Sync", memory, documents, home), chosen / "Sync.pdf");

    // A file written where no folder exists any more is not remembered.
    remember_print_folder(memory, tmp.path / "gone" / "x.pdf");
    EXPECT_EQ(remembered_print_folder(memory), chosen);

    // A remembered folder that was removed, or a damaged memory, falls back.
    fs::remove(chosen);
    EXPECT_EQ(proposed_pdf_path("Sync", memory, documents, home), documents / "Sync.pdf");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next read. A relative path is not accepted as a folder.
    std::ofstream(memory) << "relative/folder";
    EXPECT_EQ(remembered_print_folder(memory), fs::path());
}

}  // namespace
}  // namespace vorn::platform::linux_desktop
