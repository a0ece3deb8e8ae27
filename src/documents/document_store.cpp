/*
 * Keeps the resume, the context attachments and the cached summary in SQLite and returns document
 * rows as JSON. The SQL runs inside the connection's `with`, which lends the database to a
 * callback. Document writes go through change_documents, which deletes the cached summary along
 * with them and then raises the revision. That number guards the cache: a caller reads documents
 * and revision together, computes a summary, and store_context_summary writes it only if the
 * revision is still the same.
 */
#include "documents/document_store.hpp"

#include "documents/context_documents.hpp"
#include "documents/context_summary_cache.hpp"
#include "documents/resume_db.hpp"
#include "support/base64.hpp"
#include "support/sqlite.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace vorn::documents {
namespace {

using Json = nlohmann::ordered_json;

// The blob's memory belongs to SQLite and is valid only until the statement moves on, so it is
// copied out. The explicit length matters because a PNG contains zero bytes, and a NULL column
// stays distinct from an empty blob.
std::optional<std::string> blob_column(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    return std::string(static_cast<const char*>(column.getBlob()), static_cast<std::size_t>(column.getBytes()));
}

// Fills ?1 to ?4 for both document INSERTs, so their placeholders must keep this order. bind(4)
// without a value stores NULL.
void bind_document(SQLite::Statement& statement, const ImportedDocument& document) {
    statement.bind(1, document.file_name);
    statement.bind(2, document.content);
    statement.bind(3, document.updated_at);
    if (document.thumbnail) statement.bind(4, document.thumbnail->data(), static_cast<int>(document.thumbnail->size()));
    else statement.bind(4);
}

// Runs `change` and the summary's deletion as one transaction; the revision
// goes up only once both are committed.
template <class Fn>
auto change_documents(ResumeDb& store, Fn&& change) {
    return store.connection().with([&](SQLite::Database& db) {
        // The destructor rolls back unless commit was reached, so an exception from `change` or
        // from the summary's deletion undoes both and skips the revision step.
        SQLite::Transaction transaction(db);
        // `change` must return a value, as `result` cannot be void; the delete callbacks return
        // exec's row count for this reason, though their callers ignore it.
        auto result = change(db);
        clear_context_summary(db);
        transaction.commit();
        // Still inside `with`, so a reader using the same connection cannot see the new rows
        // paired with the old number.
        ++store.revision(db);
        return result;
    });
}

}  // namespace

Json thumbnail_data_url(const std::optional<std::string>& png) {
    if (!png) return nullptr;
    return "data:image/png;base64," + support::base64_encode(*png);
}

Json resume_status(ResumeDb& store) {
    // The return type is spelled out because the lambda returns both nullptr and a Json, which
    // deduction would reject.
    return store.connection().with([](SQLite::Database& db) -> Json {
        SQLite::Statement query(db, "SELECT fileName, updatedAt, thumbnail FROM resume WHERE id = 1");
        if (!query.executeStep()) return nullptr;
        Json status = Json::object();
        status["fileName"] = support::text_column(query.getColumn(0), 0);
        status["updatedAt"] = query.getColumn(1).getInt64();
        status["thumbnail"] = thumbnail_data_url(blob_column(query.getColumn(2)));
        return status;
    });
}

Json context_attachments(ResumeDb& store) {
    return store.connection().with([](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT id, fileName, updatedAt, thumbnail FROM context_attachments ORDER BY id ASC");
        // Starting from an array makes an empty table give [] and not null.
        Json list = Json::array();
        while (query.executeStep()) {
            Json row = Json::object();
            row["id"] = query.getColumn(0).getInt64();
            row["fileName"] = support::text_column(query.getColumn(1), 1);
            row["updatedAt"] = query.getColumn(2).getInt64();
            row["thumbnail"] = thumbnail_data_url(blob_column(query.getColumn(3)));
            list.push_back(std::move(row));
        }
        return list;
    });
}

void clear_resume(ResumeDb& store) {
    // With no resume stored this deletes no row and is no error, yet the summary is still cleared
    // and the revision still rises. The same holds for an unknown attachment id below.
    change_documents(store, [](SQLite::Database& db) {
        return SQLite::Statement(db, "DELETE FROM resume WHERE id = 1").exec();
    });
}

void clear_context_attachment(ResumeDb& store, std::int64_t id) {
    change_documents(store, [id](SQLite::Database& db) {
        SQLite::Statement remove(db, "DELETE FROM context_attachments WHERE id = ?1");
        remove.bind(1, id);
        return remove.exec();
    });
}

Json store_resume(ResumeDb& store, const ImportedDocument& document) {
    change_documents(store, [&](SQLite::Database& db) {
        // The resume occupies the single row with id 1, so a second import overwrites it. The
        // thumbnail is overwritten too: a DOCX that replaces a PDF sets it to NULL instead of
        // leaving the old picture.
        SQLite::Statement upsert(db,
                                 "INSERT INTO resume (id, fileName, content, updatedAt, thumbnail) VALUES (1, ?1, ?2, ?3, ?4)\n"
                                 "         ON CONFLICT(id) DO UPDATE SET fileName = excluded.fileName, content = "
                                 "excluded.content, updatedAt = excluded.updatedAt, thumbnail = excluded.thumbnail");
        bind_document(upsert, document);
        return upsert.exec();
    });
    // Built without a second query; the keys must stay in step with those of resume_status.
    Json status = Json::object();
    status["fileName"] = document.file_name;
    status["updatedAt"] = document.updated_at;
    status["thumbnail"] = thumbnail_data_url(document.thumbnail);
    return status;
}

Json store_context_attachment(ResumeDb& store, const ImportedDocument& document) {
    const std::int64_t id = change_documents(store, [&](SQLite::Database& db) {
        SQLite::Statement insert(
            db, "INSERT INTO context_attachments (fileName, content, updatedAt, thumbnail) VALUES (?1, ?2, ?3, ?4)");
        bind_document(insert, document);
        insert.exec();
        // SQLite keeps this id per connection, so it is read inside the callback, before another
        // insert can change it.
        return db.getLastInsertRowid();
    });
    Json row = Json::object();
    row["id"] = id;
    row["fileName"] = document.file_name;
    row["updatedAt"] = document.updated_at;
    row["thumbnail"] = thumbnail_data_url(document.thumbnail);
    return row;
}

std::uint64_t documents_revision(ResumeDb& store) {
    return store.connection().with([&](SQLite::Database& db) { return store.revision(db); });
}

void drop_context_summary(ResumeDb& store) {
    // The revision stays as it is, because the documents themselves do not change here.
    store.connection().with([](SQLite::Database& db) { clear_context_summary(db); });
}

std::pair<ResumeAndAttachments, std::uint64_t> read_documents_with_revision(ResumeDb& store) {
    return store.connection().with([&](SQLite::Database& db) {
        // Taken in two separate calls, old documents could be paired with a newer revision, and a
        // stale summary would then pass the check in store_context_summary.
        return std::pair{read_resume_and_attachments(db), store.revision(db)};
    });
}

bool store_context_summary(ResumeDb& store, const std::string& summary, std::int64_t now_ms,
                           std::uint64_t revision) {
    return store.connection().with([&](SQLite::Database& db) {
        // Say the documents were read at revision 7 and an attachment was added during the
        // computation: the revision is now 8, and the summary is refused. Check and write share
        // one `with`, so no change can slip in between.
        if (store.revision(db) != revision) return false;
        SQLite::Statement upsert(db,
                                 "INSERT INTO context_summary (id, content, updatedAt) VALUES (1, ?1, ?2)\n"
                                 "         ON CONFLICT(id) DO UPDATE SET content = excluded.content, updatedAt = "
                                 "excluded.updatedAt");
        upsert.bind(1, summary);
        upsert.bind(2, now_ms);
        upsert.exec();
        return true;
    });
}

}  // namespace vorn::documents
