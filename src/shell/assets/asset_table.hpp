#pragma once

#include "embed_assets/perfect_hash.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::shell {

struct AssetEntry {
    std::string_view key;     // "/index.html": path below the build output, leading "/"
    std::string_view stored;  // one Brotli stream
};

// A content-security-policy source: kind "script", text "'sha256-<base64>'".
struct ScriptHash {
    std::string_view kind;
    std::string_view source;
};

struct PageScriptHashes {
    std::string_view page_key;
    std::span<const ScriptHash> hashes;
};

// Perfect-hash map from an HTML page's key to its own inline-script hashes.
struct PageScriptHashMap {
    std::uint64_t seed = 0;
    std::span<const embed_assets::Displacement> displacements;
    std::span<const PageScriptHashes> entries;  // in slot order
};

// What the generated source provides; every span points at constant data.
struct AssetTableData {
    std::uint64_t seed = 0;
    std::span<const embed_assets::Displacement> displacements;
    std::span<const AssetEntry> entries;  // in slot order
    std::span<const ScriptHash> script_hashes;
    PageScriptHashMap page_script_hashes;
};

// Read-only view over the embedded front-end. Holds no copies: each get()
// decompresses the stored stream again, so nothing beyond the executable's
// image stays in memory between requests.
class AssetTable {
public:
    struct Resolved {
        std::string key;
        std::string bytes;
        std::string content_type;
    };

    constexpr explicit AssetTable(const AssetTableData& data) : m_data(data) {}

    // Exact, case-sensitive.
    std::optional<std::string_view> find_stored(std::string_view key) const;

    // Throws std::runtime_error with the decoder's text if the stream is bad.
    std::optional<std::string> get(std::string_view key) const;

    template <typename Fn>
    void for_each(Fn&& fn) const {
        for (const AssetEntry& entry : m_data.entries) fn(entry.key, entry.stored);
    }

    // The whole script-hash list, then the page's own inline-script hashes.
    std::vector<std::string> script_hashes(std::string_view page_key) const;

    // Answers a web view's request path, falling back to ".html", "/index.html"
    // and finally the entry page. Absent only for a table without "/index.html".
    std::optional<Resolved> resolve(std::string_view request_path) const;

private:
    AssetTableData m_data;
};

std::string_view content_type_for(std::string_view key);

}  // namespace vorn::shell
