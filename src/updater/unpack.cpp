/*
 * Streams a gzip tar into a folder entry by entry and refuses the package at the first thing it
 * does not allow. Each entry passes the name, link, type and mode checks before anything is
 * created for it, then its parent folders are made and its contents copied under a running byte
 * total. The shape of the finished tree is checked last, since entries may come in any order.
 * System and archive errors are turned into UnpackError, and nothing already written is removed.
 */
#include "updater/unpack.hpp"

#include "support/files.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <system_error>
#include <vector>

namespace vorn::updater {
namespace {

namespace fs = std::filesystem;

// Lets unique_ptr free the archive reader on every way out, including the many throws.
struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

// The set-user-id and set-group-id bits of a mode.
constexpr unsigned k_set_id_bits = 06000;

// The entry's name as folder components; refused when absolute, empty or
// climbing out with "..".
std::vector<std::string> components_of(const char* raw) {
    if (raw == nullptr || *raw == '\0') throw UnpackError("an entry has no name");
    std::string name(raw);
    if (name.front() == '/') throw UnpackError("absolute name " + name);
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty and "." parts are dropped, so "./bin//vorn" becomes "bin" and "vorn", while "./" gives
    // no parts at all. The caller decides what an empty list means. A ".." is refused even where
    // it would stay inside the folder, as in "a/../b".
    while (start <= name.size()) {
        auto slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string part = name.substr(start, slash - start);
        if (part == "..") throw UnpackError("name climbs out of the package: " + name);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = slash + 1;
    }
    if (parts.empty()) return parts;
    return parts;
}

void write_all(int fd, const char* data, std::size_t size) {
    try {
        support::write_all(fd, std::string_view(data, size));
    } catch (const std::system_error& e) {
        throw UnpackError("cannot write: " + e.code().message());
    }
}

// A folder made here, or one already there that is a folder itself (never a
// link to one).
void make_folder(const fs::path& path) {
    std::error_code error;
    try {
        // A false result is treated like a file_exists error, so both lead to the folder test
        // below.
        if (support::make_folder(path, 0755)) return;
        error = std::make_error_code(std::errc::file_exists);
    } catch (const std::system_error& e) {
        error = e.code();
    }
    std::error_code ignored;
    // symlink_status does not follow links, so a link to a folder fails this test even though its
    // target is a folder. An ordinary folder is fine: several entries usually share a parent.
    if (error == std::errc::file_exists && fs::symlink_status(path, ignored).type() == fs::file_type::directory) return;
    throw UnpackError("cannot make folder " + path.filename().string() + ": " + error.message());
}

bool is_a(const fs::path& path, fs::file_type type) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() == type;
}

std::string why(archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr ? text : "unknown error";
}

}  // namespace

void unpack_package(int fd, const fs::path& into, const UnpackLimits& limits) {
    try {
        // The descriptor may have been read already, and libarchive starts at its current
        // position.
        support::rewind(fd);
    } catch (const std::system_error& e) {
        throw UnpackError("cannot read: " + e.code().message());
    }
    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    if (!a) throw UnpackError("out of memory");
    // Only the gzip filter and tar formats are enabled, which keeps libarchive's other format
    // readers out of play.
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_support_format_gnutar(a.get());
    if (archive_read_open_fd(a.get(), fd, 64 * 1024) != ARCHIVE_OK)
        throw UnpackError("not a gzip tar: " + why(a.get()));

    std::uint64_t entries = 0, bytes = 0;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // Warnings count as failures too, as anything but ARCHIVE_OK ends the unpacking.
        if (r != ARCHIVE_OK) throw UnpackError("cannot read the archive: " + why(a.get()));
        // Counted before any other check, so folders and "./" use up the limit as well: with a
        // limit of 20000, entry 20001 is refused.
        if (++entries > limits.max_entries)
            throw UnpackError("more than " + std::to_string(limits.max_entries) + " entries");
        const char* name = archive_entry_pathname(entry);
        const auto parts = components_of(name);
        const std::string shown = name;
        // Tested apart from the file type, because a hard link in a tar can be reported as a
        // regular file.
        if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr)
            throw UnpackError("links are not allowed: " + shown);
        const auto mode = static_cast<unsigned>(archive_entry_mode(entry));
        const auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR) throw UnpackError("only files and folders are allowed: " + shown);
        if (mode & k_set_id_bits) throw UnpackError("set-id bits are not allowed: " + shown);
        if (parts.empty()) {
            if (type == AE_IFDIR) continue;  // "./" itself
            throw UnpackError("an entry has no name");
        }
        // Parent folders are made as needed; none of them can be a link, as
        // no link is ever written.
        fs::path target = into;
        // Stops before the last part, which is the entry itself. For "resources/a/b.txt" this
        // makes resources and resources/a. Writing the bound as i + 1 avoids subtracting from an
        // unsigned size.
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            target /= parts[i];
            make_folder(target);
        }
        target /= parts.back();
        if (type == AE_IFDIR) {
            make_folder(target);
            continue;
        }
        // The declared size is added to the bytes already unpacked, so an entry that would pass
        // the limit is refused before its file is created. With 900 MiB written and a 1 GiB limit,
        // a declared 200 MiB fails here.
        const la_int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        if (declared < 0 || bytes + static_cast<std::uint64_t>(declared) > limits.max_bytes)
            throw UnpackError("unpacked contents exceed " + std::to_string(limits.max_bytes) + " bytes");
        support::UniqueFd out;
        try {
            // The file stays private to its owner while it is being filled; the final mode is set
            // after the last byte.
            out = support::create_new_file(target, 0600);
        } catch (const std::system_error& e) {
            throw UnpackError("cannot write " + shown + ": " + e.code().message());
        }
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
            if (n == 0) break;
            if (n < 0) throw UnpackError("cannot read the archive: " + why(a.get()));
            // The bytes actually delivered are counted as well, and before they are written, so
            // the limit does not depend on the declared size and the block that crosses it never
            // reaches the disk.
            bytes += static_cast<std::uint64_t>(n);
            if (bytes > limits.max_bytes)
                throw UnpackError("unpacked contents exceed " + std::to_string(limits.max_bytes) + " bytes");
            write_all(out.get(), buffer.data(), static_cast<std::size_t>(n));
        }
        // Installed files are 0644, or 0755 when the package marks them
        // executable: a package's own group or world write bits never survive.
        const unsigned installed = (mode & 0111) != 0 ? 0755 : 0644;
        try {
            support::set_mode(out.get(), installed);
        } catch (const std::system_error& e) {
            throw UnpackError("cannot set modes: " + e.code().message());
        }
    }

    const auto program = into / "bin" / "vorn";
    // Tested without following links, and before the mode is changed, so permissions is applied to
    // a regular file.
    if (!is_a(program, fs::file_type::regular)) throw UnpackError("it holds no bin/vorn");
    std::error_code error;
    // The program becomes executable even when the package did not mark it so.
    fs::permissions(program, static_cast<fs::perms>(0755), fs::perm_options::replace, error);
    if (error) throw UnpackError("cannot set modes: " + error.message());
    const auto resources = into / "resources";
    // The folder needs no entry of its own: a file such as resources/x has already created it as a
    // parent.
    if (!is_a(resources, fs::file_type::directory)) throw UnpackError("it holds no resources/ folder");
}

}  // namespace vorn::updater
