/*
 * Finds Brotli-compressed front-end files by key and turns a web view's request path into
 * decompressed bytes with a content type. A request goes through resolve(), which decodes the
 * path, tries candidate keys in turn with find_stored() and decompresses the one that hits. Assets
 * and per-page script hashes share one perfect-hash lookup, so in both tables the seed,
 * displacements and entry order must belong together. The table is only read here, and a damaged
 * stream surfaces as an exception rather than as a missing asset.
 */
#include "shell/assets/asset_table.hpp"

#include "support/text.hpp"

#include <brotli/decode.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <new>
#include <stdexcept>

namespace vorn::shell {
namespace {

// The last candidate in resolve(); it carries the leading "/" because table keys do.
constexpr std::string_view k_entry_page = "/index.html";

// A perfect hash yields a slot for unknown keys too, so comparing the stored key is what separates
// a hit from a miss. The returned pointer refers to the caller's entries and lives as long as they
// do.
template <typename Entry, typename KeyOf>
const Entry* lookup(std::uint64_t seed, std::span<const embed_assets::Displacement> displacements,
                    std::span<const Entry> entries, std::string_view key, KeyOf key_of) {
    // An empty table has no slot to index, so it is answered before any hash is computed.
    if (entries.empty() || displacements.empty()) return nullptr;
    const Entry& candidate =
        entries[embed_assets::slot_for(key, seed, displacements, entries.size())];
    return key_of(candidate) == key ? &candidate : nullptr;
}

// Decodes one complete stream into a buffer that grows as needed. 1000 stored bytes start with
// 4096 bytes of output, the minimum; 5000 start with 20000, then 40000 if that runs short.
std::string decompress(std::string_view stored) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) throw std::bad_alloc();

    // The decoder advances next_in and available_in itself. They live outside the loop so that the
    // next round continues where the last one stopped.
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(stored.data());
    std::size_t available_in = stored.size();
    // Scripts and styles shrink about fourfold; the buffer doubles when short.
    std::string out(std::max<std::size_t>(stored.size() * 4, 4096), '\0');
    std::size_t produced = 0;
    for (;;) {
        // Recomputed in each round, since the resize below may move the buffer and leave an older
        // pointer dangling.
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
        std::size_t available_out = out.size() - produced;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // The total written so far, not the amount of this round, because available_out started as
        // the space left in the whole buffer.
        produced = out.size() - available_out;
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (available_in != 0) {
                    throw std::runtime_error("brotli: extra bytes after the end of the stream");
                }
                out.resize(produced);
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                out.resize(out.size() * 2);
                break;
            // All the input was handed over at once, so a request for more means the stream ends
            // too early.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                throw std::runtime_error("brotli: stream is truncated");
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                throw std::runtime_error(
                    std::string("brotli: ") +
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
        }
    }
}

// spdlog::get returns null for a name that has not been registered, for instance before logging is
// set up.
std::shared_ptr<spdlog::logger> shell_logger() {
    auto logger = spdlog::get("vorn::shell");
    return logger ? logger : spdlog::default_logger();
}

// A request path is untrusted text; control bytes would forge log lines.
std::string printable(std::string_view text) {
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test below; the
        // cast keeps UTF-8 text unescaped. A newline, 0x0a, comes out as the four characters \x0a.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) {
            out += "\\x";
            out += k_hex[b >> 4];
            out += k_hex[b & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

// The size check comes first because std::equal reads as many characters from b as a has. The
// casts are needed because tolower is undefined for negative values.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// The returned view points at the still compressed bytes in the table's data; nothing is copied.
std::optional<std::string_view> AssetTable::find_stored(std::string_view key) const {
    const AssetEntry* entry =
        lookup(m_data.seed, m_data.displacements, m_data.entries, key,
               [](const AssetEntry& e) { return e.key; });
    if (entry == nullptr) return std::nullopt;
    return entry->stored;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
    const auto stored = find_stored(key);
    if (!stored) return std::nullopt;
    return decompress(*stored);
}

// A page without an entry of its own gets just the shared list. Repeated sources are kept as they
// are.
std::vector<std::string> AssetTable::script_hashes(std::string_view page_key) const {
    std::vector<std::string> out;
    for (const ScriptHash& hash : m_data.script_hashes) out.emplace_back(hash.source);
    const PageScriptHashMap& pages = m_data.page_script_hashes;
    const PageScriptHashes* page =
        lookup(pages.seed, pages.displacements, pages.entries, page_key,
               [](const PageScriptHashes& p) { return p.page_key; });
    if (page != nullptr) {
        for (const ScriptHash& hash : page->hashes) out.emplace_back(hash.source);
    }
    return out;
}

std::optional<AssetTable::Resolved> AssetTable::resolve(std::string_view request_path) const {
    // Done before decoding, so "/docs/" tries "/docs/index.html" and not "/docs//index.html",
    // while an encoded slash at the end stays part of the name. A bare "/" becomes empty here and
    // turns into "/index.html" below.
    if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
    std::string path = support::percent_decode_lossy(request_path);
    if (path.empty()) path = "index.html";
    if (path.front() != '/') path.insert(path.begin(), '/');

    // The order decides which file wins: "/settings" tries "/settings", "/settings.html",
    // "/settings/index.html" and last "/index.html".
    const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html",
                                                   std::string(k_entry_page)};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0) {
            shell_logger()->debug("[shell][assets] asset {} not found; fallback to {}",
                                  printable(path), printable(candidates[i]));
        }
        if (const auto stored = find_stored(candidates[i])) {
            // Key and type come from the candidate that matched, so "/settings" answered by
            // "/settings.html" is sent as text/html.
            return Resolved{candidates[i], decompress(*stored),
                            std::string(content_type_for(candidates[i]))};
        }
    }
    return std::nullopt;
}

std::string_view content_type_for(std::string_view key) {
    struct Mapping {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Mapping k_types[] = {
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"glb", "model/gltf-binary"},
        {"txt", "text/plain"},
        {"wasm", "application/wasm"},
    };
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole key.
    // Cutting at the last slash stops a dot in a directory from counting: "/v1.2/readme" has no
    // extension.
    const std::string_view name = key.substr(key.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        // The text after the last dot decides, so "app.min.js" is looked up as "js". A name ending
        // in a dot gives an empty extension, which matches no entry.
        const std::string_view extension = name.substr(dot + 1);
        for (const Mapping& m : k_types) {
            if (equals_ignoring_case(m.extension, extension)) return m.type;
        }
    }
    return "application/octet-stream";
}

}  // namespace vorn::shell
