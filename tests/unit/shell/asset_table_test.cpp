/*
 * Checks a table of Brotli-compressed assets, from its raw entries up to the answer a page request
 * gets. The fixture files are the reference: fixture_by_key puts them in the table's key form, and
 * the tests compare keys, bytes, content types and script hashes against them. Several tests read
 * the generated embedded_assets(); where a case needs a missing entry page, damaged data or
 * hand-written hash lists, the test assembles its own AssetTable, with OwnTable putting the
 * entries in slot order.
 */
#include "shell/assets/asset_table.hpp"

#include "asset_fixture.hpp"
#include "shell/assets/embedded_assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorn::shell {
namespace {

using test::asset_fixture_files;

// Computes the expected hash apart from the generator, with OpenSSL's one-shot digest. SHA-256
// gives 32 bytes, which Base64 turns into 44 characters; EVP_EncodeBlock adds a NUL after them, so
// 45 of the 64 bytes are used.
std::string expected_script_source(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    unsigned char base64[64];
    const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(size));
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

std::map<std::string, std::string> fixture_by_key() {
    std::map<std::string, std::string> files;
    for (const auto& f : asset_fixture_files()) files["/" + f.path] = f.bytes;
    return files;
}

// A table the test assembles itself from (key, stored) pairs, laid out the
// way the generator lays it out.
class OwnTable {
public:
    explicit OwnTable(std::vector<AssetEntry> entries) {
        std::vector<std::string_view> keys;
        for (const auto& e : entries) keys.push_back(e.key);
        m_hash = embed_assets::build_perfect_hash(keys);
        // order[slot] is the index of the key that belongs in that slot, so pushing entries in
        // this sequence puts each one where slot_for will look for it. Keeping the input order
        // would make lookups compare against the wrong key.
        for (std::size_t index : m_hash.order) m_entries.push_back(entries[index]);
    }
    AssetTable table() const {
        return AssetTable(AssetTableData{m_hash.seed, m_hash.displacements, m_entries, {}, {}});
    }

private:
    embed_assets::PerfectHash m_hash;
    std::vector<AssetEntry> m_entries;
};

TEST(AssetTable, every_fixture_file_round_trips_and_nothing_else_is_stored) {
    const auto expected = fixture_by_key();
    std::map<std::string, std::string> stored;
    embedded_assets().for_each([&](std::string_view key, std::string_view bytes) {
        stored.emplace(std::string(key), std::string(bytes));
    });

    std::vector<std::string> stored_keys, expected_keys;
    for (const auto& [key, _] : stored) stored_keys.push_back(key);
    for (const auto& [key, _] : expected) expected_keys.push_back(key);
    EXPECT_EQ(stored_keys, expected_keys);

    for (const auto& [key, bytes] : expected) {
        EXPECT_EQ(embedded_assets().find_stored(key), stored[key]) << key;
        const auto got = embedded_assets().get(key);
        ASSERT_TRUE(got.has_value()) << key;
        EXPECT_EQ(*got, bytes) << key;
    }
}

TEST(AssetTable, incompressible_image_is_served_byte_for_byte) {
    const std::string png = test::noise_png();
    const auto stored = embedded_assets().find_stored("/images/noise.png");
    ASSERT_TRUE(stored.has_value());
    // noise_png is 8 signature bytes plus 2047 groups of 8, 16384 in all. With a shorter stored
    // form the test would no longer exercise the incompressible case.
    ASSERT_GE(stored->size(), png.size()) << "the fixture image should not shrink";

    const auto resolved = embedded_assets().resolve("/images/noise.png");
    ASSERT_TRUE(resolved.has_value());
    // Plain == inside EXPECT_TRUE keeps a mismatch from printing 16 KiB of binary twice, as
    // EXPECT_EQ would.
    EXPECT_TRUE(resolved->bytes == png);
    EXPECT_EQ(resolved->content_type, "image/png");
}

TEST(AssetTable, find_stored_is_exact_and_case_sensitive) {
    // find_stored takes a finished key: it adds no slash, trims nothing and leaves escapes alone.
    // resolve turns "/a%20b.txt" into "/a b.txt", but here just the decoded spelling is found.
    for (const char* absent : {"/INDEX.HTML", "/Index.html", "index.html", "/index.htm",
                               "/index.html/", "/index.html ", "", "/", "/assets/main",
                               "/missing.js", "/dir", "/a%20b.txt"}) {
        EXPECT_FALSE(embedded_assets().find_stored(absent).has_value()) << absent;
    }
    EXPECT_TRUE(embedded_assets().find_stored("/a b.txt").has_value());
}

TEST(AssetTable, resolve_follows_the_request_rules) {
    struct Case {
        const char* request;
        const char* key;
    };
    // "/dir/index" gains ".html" and "/dir" gains "/index.html" before the entry page is used.
    // Decoding comes first: "/%E2%82.txt" holds one truncated sequence, which becomes a single
    // U+FFFD and so matches the fixture file of that name, while "/%C0%AF" becomes two and ends at
    // the entry page.
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"index.html", "/index.html"},
        {"/assets/main-abc12345.js", "/assets/main-abc12345.js"},
        {"assets/main-x.css", "/assets/main-x.css"},
        // Absent paths end at the entry page.
        {"/assets/main", "/index.html"},
        {"/assets/MAIN-abc12345.js", "/index.html"},
        {"/Index.html", "/index.html"},
        {"/listen", "/index.html"},
        {"/dir/index.html/", "/dir/index.html"},
        {"/dir/", "/dir/index.html"},
        {"/dir", "/dir/index.html"},
        {"/dir/index", "/dir/index.html"},
        // Percent-escapes are decoded, into any byte including "/".
        {"/%61%20b.txt", "/a b.txt"},
        {"/a%20b.txt/", "/a b.txt"},
        {"/dir%2Findex.html", "/dir/index.html"},
        {"/%EF%BF%BD.txt", "/\xEF\xBF\xBD.txt"},
        // Bytes that are not UTF-8 become U+FFFD.
        {"/%FF.txt", "/\xEF\xBF\xBD.txt"},
        {"/%E2%82.txt", "/\xEF\xBF\xBD.txt"},
        {"/\xC3.txt", "/\xEF\xBF\xBD.txt"},
        // Broken escapes and odd bytes reach the page without harm.
        {"/%", "/index.html"},
        {"/%zz", "/index.html"},
        {"/%4", "/index.html"},
        {"/%00", "/index.html"},
        {"/%C0%AF", "/index.html"},
        {"//", "/index.html"},
    };
    for (const auto& c : cases) {
        const auto resolved = embedded_assets().resolve(c.request);
        ASSERT_TRUE(resolved.has_value()) << c.request;
        EXPECT_EQ(resolved->key, c.key) << c.request;
        EXPECT_EQ(resolved->bytes, fixture_by_key().at(c.key)) << c.request;
        EXPECT_EQ(resolved->content_type, content_type_for(c.key)) << c.request;
    }
}

TEST(AssetTable, each_fallback_writes_a_debug_line_without_raw_control_bytes) {
    std::ostringstream captured;
    auto logger = std::make_shared<spdlog::logger>(
        "vorn::shell", std::make_shared<spdlog::sinks::ostream_sink_mt>(captured));
    // Debug is below spdlog's default level of info, so without this line the messages would be
    // dropped. The pattern "%v" leaves just the message text, hence one newline per message unless
    // the text itself holds one.
    logger->set_level(spdlog::level::debug);
    logger->set_pattern("%v");
    spdlog::register_logger(logger);

    embedded_assets().resolve("/index.html");
    EXPECT_EQ(captured.str(), "");

    embedded_assets().resolve("/dir");  // found by the second fallback
    const std::string two = captured.str();
    EXPECT_EQ(std::count(two.begin(), two.end(), '\n'), 2) << two;

    captured.str("");
    embedded_assets().resolve("/x%0Ay");  // a decoded newline must not split a line
    const std::string three = captured.str();
    // Nothing stored matches, so all three fallbacks are logged. A raw 0x0a from the request would
    // push the count above three; it has to appear as the four characters \x0a instead.
    EXPECT_EQ(std::count(three.begin(), three.end(), '\n'), 3) << three;
    EXPECT_NE(three.find("[shell][assets]"), std::string::npos);
    EXPECT_NE(three.find("/x\\x0ay"), std::string::npos) << three;

    // The sink refers to the local stream, and register_logger throws when a name is taken, so the
    // logger has to leave the registry before this test returns.
    spdlog::drop("vorn::shell");
}

TEST(AssetTable, script_hashes_cover_exactly_the_js_keys) {
    std::vector<std::string> expected;
    for (const auto& [key, bytes] : fixture_by_key()) {
        if (key.ends_with(".js")) expected.push_back(expected_script_source(bytes));
    }
    ASSERT_EQ(expected.size(), 2U);  // main and sw.js, not the .js.map

    // "/missing" is not stored, yet gets the same list, since the table-wide hashes do not depend
    // on the page.
    for (const char* page : {"/index.html", "/dir/index.html", "/missing"}) {
        std::vector<std::string> hashes = embedded_assets().script_hashes(page);
        // 8 characters for the opening quote and "sha256-", 44 of Base64 and the closing quote
        // make 53.
        for (const auto& h : hashes) EXPECT_EQ(h.size(), 53U) << h;
        std::sort(hashes.begin(), hashes.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(hashes, expected) << page;
    }
}

TEST(AssetTable, page_hashes_follow_the_table_wide_list) {
    const ScriptHash shared[] = {{"script", "'sha256-shared'"}};
    const ScriptHash own[] = {{"script", "'sha256-own'"}};
    const PageScriptHashes pages[] = {{"/index.html", own}};
    const std::string_view page_keys[] = {"/index.html"};
    // A single key gives a single slot, so pages needs no reordering. "/other.html" lands on that
    // slot too, and the comparison with the stored page key is what keeps the hash of
    // "/index.html" out of its list.
    const auto hash = embed_assets::build_perfect_hash(page_keys);
    const AssetTable table(AssetTableData{
        0, {}, {}, shared, PageScriptHashMap{hash.seed, hash.displacements, pages}});

    EXPECT_EQ(table.script_hashes("/index.html"),
              (std::vector<std::string>{"'sha256-shared'", "'sha256-own'"}));
    EXPECT_EQ(table.script_hashes("/other.html"), std::vector<std::string>{"'sha256-shared'"});
}

TEST(AssetTable, table_without_entry_page_answers_only_its_own_keys) {
    std::vector<AssetEntry> entries;
    embedded_assets().for_each([&](std::string_view key, std::string_view stored) {
        if (key != "/index.html") entries.push_back({key, stored});
    });
    const OwnTable own(entries);
    const AssetTable table = own.table();

    EXPECT_FALSE(table.resolve("/").has_value());
    EXPECT_FALSE(table.resolve("/assets/main").has_value());
    ASSERT_TRUE(table.resolve("/dir").has_value());
    EXPECT_EQ(table.resolve("/dir")->key, "/dir/index.html");
}

TEST(AssetTable, undecodable_value_fails_with_the_decoder_text) {
    const std::string valid(*embedded_assets().find_stored("/index.html"));
    // Entries hold views, so these strings must outlive the table. Cutting one byte gives a stream
    // that never finishes; adding one leaves input behind its end. Both must be refused rather
    // than served.
    const std::string truncated = valid.substr(0, valid.size() - 1);
    const std::string trailing = valid + "x";
    const OwnTable own({{"/index.html", "\xff\xff\xff\xff not brotli"},
                        {"/cut.js", truncated},
                        {"/tail.js", trailing}});
    const AssetTable table = own.table();

    for (const char* key : {"/index.html", "/cut.js", "/tail.js"}) {
        try {
            table.get(key);
            ADD_FAILURE() << key << " decompressed";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(std::string_view(e.what()).starts_with("brotli: ")) << e.what();
        }
    }
    // "/" leads to the damaged entry page. The error comes through resolve instead of being
    // treated as a missing file.
    EXPECT_THROW(table.resolve("/"), std::runtime_error);
}

TEST(AssetTable, content_type_follows_the_extension) {
    struct Case {
        const char* key;
        const char* type;
    };
    // The type comes from what follows the last dot of the last path segment, ignoring case:
    // "main.js.map" is JSON, "/IMAGE.PNG" is a PNG, and "/dir.js/file" has no extension at all.
    // Unknown and absent extensions share application/octet-stream.
    const Case cases[] = {
        {"/index.html", "text/html"},
        {"/assets/main-abc.js", "text/javascript"},
        {"/worker.mjs", "text/javascript"},
        {"/assets/main-x.css", "text/css"},
        {"/data.json", "application/json"},
        {"/assets/main.js.map", "application/json"},
        {"/images/left-hand.svg", "image/svg+xml"},
        {"/images/card.png", "image/png"},
        {"/a.jpg", "image/jpeg"},
        {"/a.jpeg", "image/jpeg"},
        {"/a.gif", "image/gif"},
        {"/a.webp", "image/webp"},
        {"/favicon.ico", "image/x-icon"},
        {"/fonts/KaTeX_Main.woff", "font/woff"},
        {"/fonts/KaTeX_Main.woff2", "font/woff2"},
        {"/fonts/GochiHand-Regular.ttf", "font/ttf"},
        {"/a.otf", "font/otf"},
        {"/sounds/button.mp3", "audio/mpeg"},
        {"/a.wav", "audio/wav"},
        {"/models/head.glb", "model/gltf-binary"},
        {"/models/CREDITS.txt", "text/plain"},
        {"/a.wasm", "application/wasm"},
        {"/IMAGE.PNG", "image/png"},
        {"/LICENSE", "application/octet-stream"},
        {"/a.bin", "application/octet-stream"},
        {"/dir.js/file", "application/octet-stream"},
        {"/", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

}  // namespace
}  // namespace vorn::shell
