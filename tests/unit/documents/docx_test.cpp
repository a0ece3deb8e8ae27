/*
 * Checks the text the reader takes from .docx files: each compression method, the search for the
 * document entry, faulty archives and XML, the size limit and white space. The read helper loads a
 * fixture file and turns an exception into text, so good and bad files can share one table.
 */
#include "documents/docx_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorn::documents {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(VORN_TEST_FIXTURES_DIR) / "documents" / "docx" / name, std::ios::binary);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // With a missing file the test goes on with empty bytes and fails under this name.
    EXPECT_TRUE(in) << name;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The text, or "error: " and the error text.
std::string read(const std::string& name) {
    try {
        return read_docx_text(fixture(name));
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// Each paragraph ends with a line break, the last one included.
const std::string k_text = "Jane Doe\nSeniorengineer & lead\n";
const std::string k_missing = std::string("error: ") + k_docx_missing_document;

TEST(DocxReader, ReadsEveryMethodWithAndWithoutDataDescriptors) {
    // Six methods by two forms make twelve files, all with the same text. With a descriptor, an
    // entry's sizes follow its data.
    for (const char* method : {"stored", "deflate", "bzip2", "lzma", "zstd", "xz"}) {
        for (const char* suffix : {"", "-descriptor"}) {
            const std::string name = std::string(method) + suffix + ".docx";
            SCOPED_TRACE(name);
            EXPECT_EQ(read(name), k_text);
        }
    }
}

TEST(DocxReader, FindsTheExactEntryAndRefusesWhatItCannotOpen) {
    struct Case {
        const char* file;
        std::string expected;  // the text, or a prefix of the error
        bool prefix = false;
    };
    // An entry under a name in other letter case counts as missing. One that is encrypted or uses
    // deflate64 gives that same text, while damaged data or XML gives a text of its own.
    const std::vector<Case> cases{
        {"odd-order.docx", k_text},
        {"case-decoy.docx", k_missing},
        {"encrypted.docx", k_missing},
        {"deflate64.docx", k_missing},
        {"not-a-zip.docx", "error: ", true},
        {"bad-crc.docx", "error: ", true},
        {"bad-xml.docx", "error: XML error at line 1", true},
        {"not-utf8.docx", "error: word/document.xml is not valid UTF-8"},
        {"cdata-comment-pi.docx", "AB\nCD<>\"'\n"},
        {"entity-undefined.docx", "error: XML error at line 1, column", true},
        {"entity-declared.docx", "error: XML error at line 1, column", true},
        {"entity-external.docx", "error: XML error at line 1, column", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string got = read(c.file);
        if (c.prefix) EXPECT_THAT(got, testing::StartsWith(c.expected));
        else EXPECT_EQ(got, c.expected);
    }
    // The entry exists and opens, so a wrong checksum must not be reported as a missing document.
    EXPECT_THAT(read("bad-crc.docx"), testing::Not(testing::HasSubstr(k_docx_missing_document)));
    EXPECT_THAT(read("entity-undefined.docx"), testing::HasSubstr("undefined entity"));
    // A declared entity fails at its declaration, so this text differs from that of an entity
    // nobody defined.
    EXPECT_THAT(read("entity-declared.docx"), testing::HasSubstr("entity declarations are not supported"));
    EXPECT_THAT(read("entity-external.docx"), testing::HasSubstr("undefined entity"));
}

TEST(DocxReader, TheDecompressedLimitCountsEveryByte) {
    // The limit itself is still allowed; one byte more is refused.
    EXPECT_EQ(read("limit.docx"), "big\n");
    EXPECT_EQ(read("limit-plus-one.docx"), std::string("error: ") + k_docx_xml_too_large);
}

TEST(DocxReader, WhiteSpaceBetweenTagsIsKept) {
    // The spaces around the inner tag stay, giving " a ". The three line breaks come from the end
    // of the first paragraph, the one written between the tags, and the end of the empty
    // paragraph.
    EXPECT_EQ(read_document_xml_text("<w:document><w:p> <w:t>a</w:t> </w:p>\n<w:p/></w:document>"), " a \n\n\n");
}

}  // namespace
}  // namespace vorn::documents
