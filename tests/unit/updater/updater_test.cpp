// The updater against the local test services: the feed check, the signature,
// the package's contents and the download's progress. Every refused install
// must leave the installed tree exactly as it was and no staging folder.
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/unpack.hpp"
#include "updater/updater.hpp"

#include "services/test_services.hpp"
#include "services/update_feed.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <map>
#include <sstream>

namespace vorn::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_services::TestServices;

// Standard Base64 with padding, the form in which packages and keys are put into the service
// scripts.
std::string b64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The length libsodium reports includes the closing NUL: for three bytes it is 5, of which 4
    // are text. The NUL must not stay in the string.
    out.resize(out.size() - 1);
    return out;
}

// One member of a test archive. With only a name it is an empty regular file of mode 0644; content
// counts for regular files alone, and link for symbolic links alone.
struct Entry {
    std::string name;
    mode_t type = AE_IFREG;
    mode_t mode = 0644;
    std::string content{};
    std::string link{};  // a symbolic link's target
};

// A gzip tar made with libarchive, as a packager would.
std::string make_targz(const std::vector<Entry>& entries) {
    // The memory writer cannot enlarge this buffer, so the compressed archive has to fit into 64
    // MiB.
    std::vector<char> out(64 << 20);
    std::size_t used = 0;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.mode);
        if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
        if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
        // A tar header announces how many bytes follow it, so the size is set before the header is
        // written and must equal the data written after it. Folders, links and devices carry no
        // data.
        archive_entry_set_size(entry, e.type == AE_IFREG ? static_cast<la_int64_t>(e.content.size()) : 0);
        archive_write_header(a, entry);
        if (e.type == AE_IFREG && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing writes out what the gzip filter still holds and the end of the archive, so the used
    // size is final only after this.
    archive_write_close(a);
    archive_write_free(a);
    return std::string(out.data(), used);
}

// The program is packed as 0644 on purpose: the install test expects 0755 afterwards, which the
// package alone would not give.
std::vector<Entry> good_tree(const std::string& marker = "new") {
    return {{"bin/", AE_IFDIR, 0755}, {"bin/vorn", AE_IFREG, 0644, "#!/bin/sh\necho " + marker + "\n"},
            {"resources/", AE_IFDIR, 0755}, {"resources/icons/app.png", AE_IFREG, 0644, "png"}};
}

// Every path below `root` with its type, modes and content.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // lstat describes a symbolic link itself, so a link put in place of a file shows up as a
        // change.
        struct stat st{};
        ::lstat(it->path().c_str(), &st);
        // st_mode holds the file type as well as the permissions; a regular file with mode 0644
        // gives 33188. Times and owners are not recorded, so they do not count as changes.
        std::string value = std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(it->path(), std::ios::binary);
            value += ":" + std::string(std::istreambuf_iterator<char>(in), {});
        }
        out[fs::relative(it->path(), root).string()] = value;
    }
    return out;
}

// Gives each test an installed tree of its own and services of its own. The tree is the sole entry
// of its temporary folder, which is how a staging folder left beside it can be noticed.
class UpdaterTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/vorn-updater-test-XXXXXX";
        dir = ::mkdtemp(pattern);
        root = dir / "vorn";
        fs::create_directories(root / "bin");
        fs::create_directories(root / "resources");
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the snapshot is taken.
        std::ofstream(root / "bin" / "vorn") << "old program";
        std::ofstream(root / "resources" / "old.txt") << "old resources";
        config.endpoint = services.base_url() + "/updates/feed";
        // The services' own key, so that packages they sign pass the signature check unless a case
        // changes the key or the signed bytes.
        config.pubkey = services.updates().key()["publicKey"].get<std::string>();
        config.allow_http = true;
        config.current_version = "1.3.4";
        // Taken last, once the tree is complete; a test that alters the tree itself must take it
        // again before calling expect_untouched.
        before = snapshot(root);
    }
    void TearDown() override { fs::remove_all(dir); }

    void offer(json script) {
        // The default is newer than the running 1.3.4, so a script that says nothing about
        // versions offers an update.
        if (!script.contains("version")) script["version"] = "1.4.0";
        services.updates().configure(script);
    }
    void offer_package(const std::string& package, json script = json::object()) {
        script["package"] = b64(package);
        offer(std::move(script));
    }

    // The install's error text, or "" when it succeeded.
    std::string install_error(InstallHooks hooks = {}) {
        try {
            install_latest(config, root, hooks);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    // Compares the tree with the snapshot, then requires that nothing but the tree is left in the
    // temporary folder.
    void expect_untouched() {
        EXPECT_EQ(snapshot(root), before);
        for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path(), root) << "left behind: " << e.path();
    }

    TestServices services;
    fs::path dir, root;
    UpdaterConfig config;
    std::map<std::string, std::string> before;
};

TEST_F(UpdaterTest, CheckReadsTheFeed) {
    struct Case {
        const char* what;
        json script;  // null: no release scripted, the feed answers 204
        const char* version;  // the release found; "" for none
        const char* error;    // a part of the error text; "" for none
    };
    // The key of the machine running the test, so the hand-written manifest fails for its missing
    // signature and not for a missing platform.
    const std::string ours = platform_key();
    // Versions compare by number, not as text: 1.10.0 is newer than 1.3.4 although it sorts before
    // it. 30 February has the right shape for a date and is still refused.
    const Case cases[] = {
        {"204 is no update", nullptr, "", ""},
        {"an equal version is no update", {{"version", "1.3.4"}}, "", ""},
        {"an older version is no update", {{"version", "1.2.9"}}, "", ""},
        {"a pre-release of the running version is older", {{"version", "1.3.4-rc.1"}}, "", ""},
        {"a newer pre-release is an update", {{"version", "1.4.0-beta.2"}}, "1.4.0-beta.2", ""},
        {"a newer version", {{"version", "1.10.0"}, {"notes", "Faster"}, {"pub_date", "2026-12-01T10:00:00.5+01:00"}},
         "1.10.0", ""},
        {"a bad pub_date", {{"version", "1.4.0"}, {"pub_date", "2026-02-30T10:00:00Z"}}, "", "pub_date"},
        {"no signature", {{"manifest", {{"version", "1.4.0"}, {"platforms", {{ours, {{"url", "https://x/p"}}}}}}}}, "",
         "missing \"signature\""},
        {"a top-level entry", {{"version", "1.4.0"}, {"topLevel", true}}, "1.4.0", ""},
        {"platforms without ours", {{"version", "1.4.0"}, {"platform", "darwin-aarch64"}}, "", "no entry for platform"},
        {"a version that is no version", {{"manifest", {{"version", "v2"}, {"url", "u"}, {"signature", "s"}}}}, "",
         "semantic version"},
        {"a server error", {{"version", "1.4.0"}, {"feedStatus", 503}}, "", "status: 503"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the previous case's script, which the case expecting a 204 depends on.
        services.updates().reset();
        if (!c.script.is_null()) offer(c.script);
        try {
            const auto release = check(config);
            // Reached when nothing was thrown, so a case that names an error fails here.
            EXPECT_STREQ(c.error, "");
            EXPECT_EQ(release ? release->version : "", c.version);
        } catch (const std::exception& e) {
            // An empty text is found in any string, so without this line an unexpected exception
            // would pass in the cases that expect none.
            EXPECT_NE(std::string(c.error), "");
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

TEST_F(UpdaterTest, AnUnreachableFeedIsToldInWordsWithoutItsAddress) {
    config.endpoint = "http://127.0.0.1:9/updates/feed";
    try {
        check(config);
        ADD_FAILURE() << "the check of a closed port succeeded";
    } catch (const UpdateError& e) {
        // The exact comparison leaves no room for the address or port in the message.
        EXPECT_STREQ(e.what(), k_feed_unreachable);
    }
}

TEST_F(UpdaterTest, FeedAddressPlaceholdersAndPlainHttp) {
    config.endpoint = services.base_url() +
                      "/updates/feed?v={{current_version}}&t={{target}}&a={{arch}}&b={{bundle_type}}";
    // No release is scripted, so the check finds none; what matters here is the address that was
    // requested.
    EXPECT_FALSE(check(config));
    const auto sent = services.requests_to("/updates/feed");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/updates/feed?v=1.3.4&t=linux&a=" + machine_name() + "&b=tarball");
    // Without the development override the feed must be https.
    config.allow_http = false;
    EXPECT_THROW(check(config), UpdateError);
    // The count is still one, so the plain http address was refused before anything was sent.
    EXPECT_EQ(services.requests_to("/updates/feed").size(), 1u);
}

TEST(Minisign, VerifiesWhatWasSignedWithOurKey) {
    const auto key = test_services::make_signing_key();
    const auto other = test_services::make_signing_key();
    const std::string package = "the package bytes";
    const std::string comment = "timestamp:1\tfile:vorn.tar.gz\tversion:1.4.0";
    // Works on a copy and changes the lowest bit of one byte, leaving the length and the original
    // as they were.
    auto flip = [](std::string s, std::size_t at) {
        s[at] ^= 1;
        return s;
    };
    // The last argument selects the ED form, which signs a BLAKE2b hash of the package; false
    // selects Ed, which signs the bytes themselves. Both must verify.
    const std::string good_ed = test_services::minisign_signature(package, key, comment, true);
    struct Case {
        const char* what;
        std::string bytes;
        std::string signature;
        std::string pubkey;
        bool ok;
    };
    const auto ours = test_services::public_key_base64(key);
    // A signature by this key gets past the comparison of key ids, so the signature check itself
    // has to refuse it.
    auto same_id_other_key = other;
    same_id_other_key.key_id = key.key_id;
    // The searched text is 18 bytes long, so adding 21 lands on the fourth byte of the comment,
    // the "e" of "timestamp". The line's prefix stays intact and the signature still parses.
    const auto comment_at = good_ed.find("\ntrusted comment: ") + 21;
    const Case cases[] = {
        {"ED, as text", package, good_ed, ours, true},
        {"ED, as Base64", package, b64(good_ed), ours, true},
        {"Ed (the bytes themselves)", package, b64(test_services::minisign_signature(package, key, comment, false)), ours,
         true},
        {"a flipped package byte", flip(package, 3), good_ed, ours, false},
        {"another key with our key id", package,
         test_services::minisign_signature(package, same_id_other_key, comment), ours, false},
        {"another key id", package, test_services::minisign_signature(package, other, comment), ours, false},
        {"a flipped trusted-comment byte", package, flip(good_ed, comment_at), ours, false},
        {"Base64 that is no signature", package, b64("nothing"), ours, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // Parsing sits inside the try as well, because the text that is no signature must fail
            // with the same error type as a wrong one. On success the result is the trusted
            // comment.
            const auto got = verify_bytes(c.bytes, parse_public_key(c.pubkey), parse_signature(c.signature));
            EXPECT_TRUE(c.ok);
            EXPECT_EQ(got, comment);
        } catch (const SignatureError& e) {
            EXPECT_FALSE(c.ok) << e.what();
            EXPECT_TRUE(std::string(e.what()).starts_with("Update signature verification failed")) << e.what();
        }
    }
    // The version must match as a whole field: 1.4 is only the start of 1.4.0, and 1.4.0-rc.1
    // merely begins with it. Tabs and spaces both separate fields, and the version need not come
    // last.
    EXPECT_TRUE(trusted_comment_names_version(comment, "1.4.0"));
    EXPECT_FALSE(trusted_comment_names_version(comment, "1.4"));
    EXPECT_FALSE(trusted_comment_names_version("timestamp:1 file:x version:1.4.0-rc.1", "1.4.0"));
    EXPECT_TRUE(trusted_comment_names_version("timestamp:1 version:1.4.0 file:x", "1.4.0"));
}

TEST_F(UpdaterTest, SignedPackageReplacesTheTree) {
    offer_package(make_targz(good_tree()));
    // Both hooks write into one list, so the order between progress and readiness can be checked.
    std::vector<std::string> seen;
    InstallHooks hooks{[&](unsigned p) { seen.push_back(std::to_string(p)); }, [&] { seen.push_back("ready"); }};
    ASSERT_EQ(install_error(hooks), "");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "ready");
    // A file that the package lacks is gone afterwards: the tree is replaced, not merged.
    EXPECT_FALSE(fs::exists(root / "resources" / "old.txt"));
    EXPECT_TRUE(fs::exists(root / "resources" / "icons" / "app.png"));
    EXPECT_EQ(fs::status(root / "bin" / "vorn").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path(), root) << "left behind: " << e.path();
    const auto sent = services.requests_to("/updates/package");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("accept"), "application/octet-stream");
}

TEST_F(UpdaterTest, RefusedPackagesChangeNothing) {
    const std::string good = make_targz(good_tree());
    const auto stranger = test_services::make_signing_key();
    std::vector<Entry> too_many = good_tree();
    // With the four entries of the good tree this makes 20,004, above the limit of 20,000.
    for (int i = 0; i < 20'000; ++i) too_many.push_back({"resources/f" + std::to_string(i), AE_IFREG, 0644});
    // Adds one entry to an otherwise acceptable tree, so that entry is the reason for the refusal.
    auto with = [&](Entry extra) {
        auto tree = good_tree();
        tree.push_back(std::move(extra));
        return make_targz(tree);
    };
    struct Case {
        const char* what;
        json script;
        const char* error;
    };
    // The first three cases concern the signature and its comment, the archive cases what a
    // correctly signed package may contain, and the last two the download. The declared length of
    // 268435457 is one byte above the limit.
    const Case cases[] = {
        {"a forged package", {{"package", b64(good)}, {"signedPackage", b64(good + "x")}}, "signature verification failed"},
        {"signed by another key",
         {{"package", b64(good)}, {"secretKey", b64(std::string(reinterpret_cast<const char*>(stranger.secret.data()), 64))}},
         "signature verification failed"},
        {"a trusted comment naming another version",
         {{"package", b64(good)}, {"trustedComment", "timestamp:1\tfile:vorn.tar.gz\tversion:1.3.0"}},
         "Update package version does not match the update feed"},
        {"\"../x\"", {{"package", b64(with({"../x", AE_IFREG, 0644, "x"}))}}, "climbs out"},
        {"\"bin/../../x\"", {{"package", b64(with({"bin/../../x", AE_IFREG, 0644, "x"}))}}, "climbs out"},
        {"an absolute name", {{"package", b64(with({"/tmp/x", AE_IFREG, 0644, "x"}))}}, "absolute name"},
        {"a symbolic link", {{"package", b64(with({"resources/l", AE_IFLNK, 0777, "", "/etc/passwd"}))}}, "links"},
        {"a device", {{"package", b64(with({"resources/null", AE_IFCHR, 0666}))}}, "only files and folders"},
        {"a set-uid file", {{"package", b64(with({"bin/helper", AE_IFREG, 04755, "x"}))}}, "set-id"},
        {"no bin/vorn", {{"package", b64(make_targz({{"resources/", AE_IFDIR, 0755}, {"bin/", AE_IFDIR, 0755}}))}},
         "no bin/vorn"},
        {"too many entries", {{"package", b64(make_targz(too_many))}}, "more than 20000 entries"},
        {"no gzip tar", {{"package", b64("plain text")}}, "not valid"},
        // A gzip stream whose tar the archive library cannot open, with no error text of its own.
        {"an unreadable archive",
         {{"package", "H4sIAAAAAAAAA+3VQQrDIBCFYdc9hTeoY5z0PE3JopsImpQevybQTRZJu5BQ+n+bURQceDB29+FsKnPFRXWpxboua9FGgvPBiTdOXNkYq7Ubm015vCZrTYpx3Lq3d/6jupL/Haah5htzwG0bCKUx1tVs6u3P83+ejtWW+Q8AAAAAAAAAAAAAAPBaMYk="}},
         "not valid"},
        {"a failed download", {{"package", b64(good)}, {"packageStatus", 404}}, "Download request failed with status: 404"},
        {"an oversized Content-Length", {{"package", b64(good)}, {"declaredLength", 268435457}},
         "Update package exceeds 268435456 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        offer(c.script);
        const std::string error = install_error();
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        expect_untouched();
    }
}

TEST_F(UpdaterTest, ProgressFollowsTheBody) {
    const std::string thousand(1000, 'p');
    struct Case {
        bool content_length;
        std::vector<std::string> events;
    };
    // Parts of 300 bytes bring the total to 300, 600, 900 and 1,000, hence 30, 60, 90 and 100
    // percent. Without a length there is no total to measure against, and each part reports 0.
    const Case cases[] = {
        {true, {"30", "60", "90", "100", "ready"}},
        {false, {"0", "0", "0", "0", "ready"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content_length ? "with Content-Length" : "without Content-Length");
        // Pauses keep the parts apart on the wire.
        offer_package(thousand, {{"parts", 300}, {"pauseMs", 30}, {"contentLength", c.content_length}});
        std::vector<std::string> seen;
        InstallHooks hooks{[&](unsigned p) { seen.push_back(std::to_string(p)); }, [&] { seen.push_back("ready"); }};
        EXPECT_NE(install_error(hooks), "");  // 1,000 bytes of "p" are no package
        // "ready" is expected although the install has failed, so it does not stand for a
        // successful install.
        EXPECT_EQ(seen, c.events);
        expect_untouched();
    }
    // The percentage is rounded down, is 0 for an unknown total instead of dividing by it, and
    // stops at 100 when more arrives than was announced.
    EXPECT_EQ(progress_percent(1, 3), 33u);
    EXPECT_EQ(progress_percent(5, 0), 0u);
    EXPECT_EQ(progress_percent(7, 5), 100u);
    EXPECT_EQ(content_length("+42"), 42u);
    // The largest 64-bit value is still a length; the list below holds the next number up, which
    // must be refused and not wrap round to 0.
    EXPECT_EQ(content_length("18446744073709551615"), 18446744073709551615u);
    for (const char* bad : {"", "+", "-1", "4 2", "0x10", "18446744073709551616", "4\x7f"})
        EXPECT_FALSE(content_length(bad)) << bad;
}

TEST_F(UpdaterTest, RootsThatCannotBeReplacedAreRefusedBeforeAnyDownload) {
    // A newer package is on offer, so the absence of a download at the end comes from the refusal
    // and not from a lack of updates.
    offer_package(make_targz(good_tree()));
    const std::string refusal = "Vorn cannot update itself in " + root.string() +
                                ": install the new version the way this copy was installed";
    {
        SCOPED_TRACE("a build folder");
        std::ofstream(root / "CMakeCache.txt") << "# build";
        // The marker file is part of the tree now, so the reference has to include it, and is
        // taken again once the file is removed.
        before = snapshot(root);
        EXPECT_EQ(install_error(), refusal);
        expect_untouched();
        fs::remove(root / "CMakeCache.txt");
        before = snapshot(root);
    }
    {
        SCOPED_TRACE("a folder this user cannot write");
        if (::geteuid() == 0) {
            // Root writes everywhere: the check runs in a child as another user.
            const pid_t child = ::fork();
            if (child == 0) {
                // The group goes first, since after giving up the user id the process may no
                // longer change its group. The exit codes tell the outcomes apart: 0 is the right
                // refusal, 2 a failed switch, 3 another message and 4 no refusal. _exit keeps the
                // child from running the parent's cleanup.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
                try {
                    check_install_root(root);
                } catch (const UpdateError& e) {
                    ::_exit(std::string(e.what()) == refusal ? 0 : 3);
                }
                ::_exit(4);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            // A child ended by a signal has no exit code, so a crash is counted as a failure too.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        } else {
            fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
            EXPECT_EQ(install_error(), refusal);
            // Write permission has to come back, or TearDown could not delete what is inside the
            // folder.
            fs::permissions(root, fs::perms::owner_all);
            expect_untouched();
        }
    }
    {
        SCOPED_TRACE("a system copy");
        EXPECT_THROW(check_install_root("/usr"), UpdateError);
    }
    EXPECT_TRUE(services.requests_to("/updates/package").empty());
}

TEST_F(UpdaterTest, NoUpdateNoInstall) {
    // Nothing is offered, so the feed reports no release; installing turns that into an error,
    // whereas check returns an empty result.
    EXPECT_EQ(install_error(), "No update available");
    expect_untouched();
}

TEST(Unpack, InstalledFilesAre0644Or0755WhateverThePackageSays) {
    struct Case {
        const char* name;
        mode_t packed;
        mode_t installed;
    };
    // The owner's execute bit decides in these cases: 0700 becomes 0755 and 0600 becomes 0644.
    // Access for others is thus added as well as taken away, as with 0777, which loses its write
    // bits.
    const Case cases[] = {
        {"resources/world-writable", 0777, 0755}, {"resources/owner-only", 0700, 0755},
        {"resources/shared-data", 0666, 0644},    {"resources/private", 0600, 0644},
        {"resources/plain", 0644, 0644},
    };
    // Builds on the good tree because a package without bin/vorn is refused.
    auto tree = good_tree();
    for (const auto& c : cases) tree.push_back({c.name, AE_IFREG, c.packed, "x"});
    // The process id keeps test processes running at the same time apart; the removal that follows
    // clears what an earlier process with the same id may have left.
    const fs::path dir = fs::temp_directory_path() / ("vorn-unpack-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "into");
    {
        std::ofstream(dir / "package.tar.gz", std::ios::binary) << make_targz(tree);
    }
    const int fd = ::open((dir / "package.tar.gz").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    unpack_package(fd, dir / "into");
    ::close(fd);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat st{};
        ASSERT_EQ(::stat((dir / "into" / c.name).c_str(), &st), 0);
        // The mask keeps the set-id and sticky bits along with the permissions, so one of those
        // left on would fail the comparison.
        EXPECT_EQ(st.st_mode & 07777, c.installed);
    }
    fs::remove_all(dir);
}

TEST(Manifest, AKeyNamedTwiceIsRefused) {
    const std::string platform = "linux-x86_64";
    const std::string entry = R"({"url": "https://example.com/p.tar.gz", "signature": "sig"})";
    // The same text with each key named once is accepted, which ties the refusals below to the
    // repetition.
    EXPECT_NO_THROW(parse_manifest(R"({"version": "9.0.0", "platforms": {")" + platform + R"(": )" + entry + "}}",
                                   platform));
    // Once at the top level and once inside the platform's entry, so the rule has to hold at both
    // depths. Many JSON parsers keep one of the two values without a word.
    const std::string twice[] = {
        R"({"version": "9.0.0", "version": "9.0.1", "platforms": {")" + platform + R"(": )" + entry + "}}",
        R"({"version": "9.0.0", "platforms": {")" + platform + R"(": {"url": "https://a/p", "url": "https://b/p", "signature": "s"}}})",
    };
    for (const auto& text : twice) {
        SCOPED_TRACE(text);
        try {
            parse_manifest(text, platform);
            ADD_FAILURE() << "accepted";
        } catch (const ManifestError& e) {
            EXPECT_NE(std::string(e.what()).find("duplicate field"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace vorn::updater
