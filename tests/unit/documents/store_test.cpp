/*
 * Checks how documents, their revision and the cached summary are kept in step, and how document
 * text is fitted into a character limit for a question. Store functions and commands work on the
 * same database, so rows written by one are read back through the other. A change to a document
 * drops the summary and raises the revision in one transaction, and a summary is accepted just for
 * the revision it was made from. The budget tests call the sharing function directly with made-up
 * parts, then go through the command with stored documents.
 */
#include "documents/question_document_text.hpp"
#include "documents/document_store.hpp"
#include "documents_fixture.hpp"

#include <gmock/gmock.h>

namespace vorn::documents {
namespace {

using Json = nlohmann::ordered_json;

TEST_F(DocumentsFixture, AFreshStoreHasNoResumeNoAttachmentsAndNoContext) {
    EXPECT_TRUE(call("get_resume_status").is_null());
    EXPECT_EQ(call("get_context_attachments"), Json::array());
    EXPECT_TRUE(call("get_resume_context").is_null());
}

TEST_F(DocumentsFixture, RecordsCarryTheirKeysInOrderAndThumbnailsAsDataUrls) {
    store_resume(*store, {"cv.pdf", "Resume text", 1700000000123, std::string("\x89PNG", 4)});
    const Json status = call("get_resume_status");
    // Compared as text because the order of the keys matters. The four bytes encode as iVBO for
    // the first three and Rw== for the last. The time is in a range that needs more than 32 bits.
    EXPECT_EQ(status.dump(), R"({"fileName":"cv.pdf","updatedAt":1700000000123,"thumbnail":"data:image/png;base64,iVBORw=="})");

    store_context_attachment(*store, {"notes.docx", "Notes", 5, std::nullopt});
    EXPECT_EQ(call("get_context_attachments").dump(),
              R"([{"id":1,"fileName":"notes.docx","updatedAt":5,"thumbnail":null}])");
    EXPECT_EQ(call("get_resume_context"),
              "User's CV/resume:\nResume text\n\nAdditional context document (notes.docx):\nNotes");
}

TEST_F(DocumentsFixture, ClearsSucceedWithoutRowsAndAlwaysDropTheSummary) {
    put_summary();
    EXPECT_TRUE(call("clear_resume").is_null());
    EXPECT_EQ(summary(), "<none>");
    put_summary();
    // No attachment has this id. The clear still succeeds and still drops the summary.
    EXPECT_TRUE(call("clear_context_attachment", {{"attachmentId", 42}}).is_null());
    EXPECT_EQ(summary(), "<none>");
    // An id given as a string is not converted; the error names the argument.
    EXPECT_THAT(error_of("clear_context_attachment", {{"attachmentId", "1"}}), testing::HasSubstr("attachmentId"));
}

TEST_F(DocumentsFixture, AttachmentIdsAreNeverReused) {
    for (const char* name : {"a", "b", "c"}) store_context_attachment(*store, {name, "text", 1, std::nullopt});
    // Removes the highest id on purpose. SQLite by default takes the highest existing id plus one,
    // which would hand out 3 again, so getting 4 shows that used ids are remembered.
    call("clear_context_attachment", {{"attachmentId", 3}});
    EXPECT_EQ(store_context_attachment(*store, {"d", "text", 1, std::nullopt})["id"], 4);
}

TEST_F(DocumentsFixture, EveryCommittedChangeRaisesTheRevisionAndAFailedOneChangesNothing) {
    const auto start = documents_revision(*store);
    store_resume(*store, {"cv.docx", "text", 1, std::nullopt});
    call("clear_context_attachment", {{"attachmentId", 9}});
    // The clear matched no row but still counts as a change, which makes two. The revision is
    // compared with its starting value, so the test doesn't depend on where it begins.
    EXPECT_EQ(documents_revision(*store), start + 2);

    // A summary clear that fails takes the change with it.
    put_summary();
    exec("CREATE TRIGGER refuse BEFORE DELETE ON context_summary BEGIN SELECT RAISE(ABORT, 'summary locked'); END;");
    const std::string before = snapshot();
    EXPECT_EQ(error_of("clear_resume"), "summary locked");
    EXPECT_THROW(store_context_attachment(*store, {"x", "y", 1, std::nullopt}), std::exception);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(documents_revision(*store), start + 2);
}

TEST_F(DocumentsFixture, APoisonedLockFailsEveryCommandButTheContextReader) {
    store->connection().poison();
    EXPECT_EQ(error_of("get_resume_status"), "poisoned lock: another task failed inside");
    EXPECT_EQ(error_of("clear_resume"), "poisoned lock: another task failed inside");
    // The context reader answers null, as if there were no documents, where the other commands
    // report the lock.
    EXPECT_TRUE(call("get_resume_context").is_null());
}

TEST_F(DocumentsFixture, ASummaryIsStoredOnlyWhileItsDocumentsStand) {
    store_resume(*store, {"cv.docx", "text", 1, std::nullopt});
    // The revision is read together with the documents, so it describes exactly the state that a
    // summary would be made from.
    const auto [documents, revision] = read_documents_with_revision(*store);
    EXPECT_TRUE(store_context_summary(*store, "summary", 2, revision));
    EXPECT_EQ(summary(), "summary");
    // The resume is the only document, so this removes nothing, yet it raises the revision. That
    // is enough for the second store to be refused.
    call("clear_context_attachment", {{"attachmentId", 1}});
    EXPECT_FALSE(store_context_summary(*store, "stale", 3, revision));
    EXPECT_EQ(summary(), "<none>");
}

// ---- the document text of a typed question ----

TEST(AskDocumentContext, SharesTheBudgetPassByPass) {
    struct Case {
        const char* name;
        std::vector<std::size_t> lengths;
        std::uint64_t budget;  // content budget, after headers and separators
        std::vector<std::size_t> expected;
    };
    // In the first case each part is offered 100; the short one uses 10 and its spare 90 goes to
    // the other, giving 190. With a budget of 2 for three parts the share would round down to 0,
    // so it is raised to 1 and the last part gets nothing.
    const std::vector<Case> cases{
        {"short content first, rest to the long one", {10, 1000}, 200, {10, 190}},
        {"equal shares", {500, 500}, 200, {100, 100}},
        {"everything fits", {3, 4}, 100, {3, 4}},
        {"share at least one", {5, 5, 5}, 2, {1, 1, 0}},
        {"no budget", {5, 5}, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DocumentPart> parts;
        std::uint64_t headers = 0;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            parts.push_back({"H" + std::to_string(i) + ":", std::string(c.lengths[i], char('a' + i))});
            headers += parts.back().header.size();
        }
        // Headers and separators are added on top, so the table can speak of content alone. For
        // the first case that is 200 + 6 + 2 = 208. The subtraction needs at least one part.
        const std::uint64_t limit = c.budget + headers + 2 * (parts.size() - 1);
        std::string expected;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) expected += "\n\n";
            expected += parts[i].header + std::string(c.expected[i], char('a' + i));
        }
        EXPECT_EQ(share_document_budget(parts, limit), expected);
    }
}

TEST(AskDocumentContext, CountsCharactersNeverBytes) {
    // "é" is two bytes, one character; "𝄞" four bytes, one character.
    const std::string text = share_document_budget({{"H:", "é𝄞éé"}}, 4);
    EXPECT_EQ(text, "H:é𝄞");
}

TEST_F(DocumentsFixture, AskDocumentContextFromTheStore) {
    EXPECT_TRUE(call("get_ask_document_context", {{"maxCharacters", 100}}).is_null());
    store_resume(*store, {"cv.docx", " \n\t ", 1, std::nullopt});
    EXPECT_TRUE(call("get_ask_document_context", {{"maxCharacters", 100}}).is_null()) << "a blank resume is left out";

    store_resume(*store, {"cv.docx", std::string(30000, 'r'), 1, std::nullopt});
    store_context_attachment(*store, {"a.pdf", "attached", 1, std::nullopt});
    const std::string resume_header = "User's CV/resume:\n";
    const std::string attachment_header = "Additional context document (a.pdf):\n";

    // Headers and the separator are kept in full even when the limit has no room for them; just
    // the content shrinks to nothing.
    EXPECT_EQ(call("get_ask_document_context", {{"maxCharacters", 0}}), resume_header + "\n\n" + attachment_header);
    const std::string capped = call("get_ask_document_context", {{"maxCharacters", 100000}});
    // Headers and separator take 18 + 37 + 2 = 57, which leaves 23943. The attachment needs 8, so
    // 23935 characters of the resume remain, and the short document comes through whole.
    EXPECT_EQ(capped.size(), 24000u) << "treated as 24,000";
    EXPECT_EQ(capped.substr(capped.size() - 8), "attached");

    EXPECT_EQ(call("get_ask_document_context", {{"maxCharacters", 100}, {"includeResume", false}}),
              attachment_header + "attached");
    // With a single part there is no separator, so 3 characters beyond the header are 3 characters
    // of content.
    EXPECT_EQ(call("get_ask_document_context", {{"maxCharacters", attachment_header.size() + 3}, {"includeResume", false}}),
              attachment_header + "att");
    // A null counts as true, so the resume is left out just when the caller says false.
    EXPECT_EQ(call("get_ask_document_context", {{"maxCharacters", 100}, {"includeResume", nullptr}}),
              call("get_ask_document_context", {{"maxCharacters", 100}, {"includeResume", true}}));
}

}  // namespace
}  // namespace vorn::documents
