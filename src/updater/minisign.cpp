/*
 * Parses minisign keys and signatures and checks Ed25519 signatures over a package with libsodium.
 * Parsing accepts either plain text or Base64 of it and ends in fixed-size structures, so the
 * verifying code needs no length checks on keys or signatures. Verification first matches the key
 * id and the global signature, then checks the package itself, either directly or through its
 * BLAKE2b hash. The trusted comment is returned only after both signatures hold, and every failure
 * is a SignatureError.
 */
#include "updater/minisign.hpp"

#include "support/files.hpp"

#include <sodium.h>

#include <cstring>
#include <system_error>
#include <mutex>
#include <optional>
#include <vector>

namespace vorn::updater {
namespace {

void ensure_sodium() {
    static std::once_flag once;
    static bool ready = false;
    // sodium_init returns 0 on first success and 1 when the library is already running, so only a
    // negative result is a failure. The result is remembered, and each later call after a failure
    // throws again.
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    if (!ready) throw SignatureError("the cryptography library could not start");
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Decodes the trimmed text as standard padded Base64, or returns nothing when it is empty or
// malformed.
std::optional<std::string> base64_decode(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    // Room for three bytes per four characters plus one spare group: 56 characters get 45 bytes,
    // enough for a 42-byte key. The real length is set after decoding.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // When given an end pointer, libsodium stops at the first foreign character and still reports
    // success. Comparing the pointer with the end of the text is what refuses trailing junk.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

// The lines are views into the argument, without their "\n" or "\r\n". A final line break adds no
// empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

constexpr std::string_view k_untrusted = "untrusted comment:";
constexpr std::string_view k_trusted = "trusted comment: ";

PublicKey key_from_line(std::string_view line) {
    auto raw = base64_decode(line);
    // 42 bytes are the 2-byte algorithm tag, the 8-byte key id and the 32-byte key, which gives
    // the offsets 2 and 10 below.
    if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) throw SignatureError("the public key is malformed");
    PublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

Signature signature_from_file(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.size() < 4 || !lines[0].starts_with(k_untrusted) || !lines[2].starts_with(k_trusted))
        throw SignatureError("the signature is malformed");
    // Blank lines after the fourth are tolerated; further content is not.
    for (std::size_t i = 4; i < lines.size(); ++i)
        if (!trim(lines[i]).empty()) throw SignatureError("the signature is malformed");
    auto raw = base64_decode(lines[1]);
    // 74 bytes are the 2-byte tag, the 8-byte key id and the 64-byte signature.
    if (!raw || raw->size() != 74) throw SignatureError("the signature is malformed");
    Signature sig;
    if (raw->compare(0, 2, "Ed") == 0) sig.prehashed = false;
    else if (raw->compare(0, 2, "ED") == 0) sig.prehashed = true;
    else throw SignatureError("unsupported signature algorithm");
    std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
    std::memcpy(sig.signature.data(), raw->data() + 10, 64);
    sig.trusted_comment = std::string(lines[2].substr(k_trusted.size()));
    auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64) throw SignatureError("the signature is malformed");
    std::memcpy(sig.global_signature.data(), global->data(), 64);
    return sig;
}

// The key id and the global signature, before the package bytes are read.
void check_envelope(const PublicKey& key, const Signature& sig) {
    // The id only tells which key was meant and proves nothing by itself; comparing it first gives
    // a clearer error than a failed signature would.
    if (sig.key_id != key.key_id) throw SignatureError("the package was signed with another key");
    // The signed bytes are the raw 64-byte signature followed directly by the comment without its
    // prefix, so the parser must keep the comment's spacing exactly.
    std::string signed_part(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
    signed_part += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(signed_part.data()),
                                    signed_part.size(), key.key.data()) != 0)
        throw SignatureError("the trusted comment does not match its signature");
}

void check_message(const unsigned char* message, std::size_t size, const PublicKey& key, const Signature& sig) {
    if (crypto_sign_verify_detached(sig.signature.data(), message, size, key.key.data()) != 0)
        throw SignatureError("the package does not match its signature");
}

}  // namespace

PublicKey parse_public_key(std::string_view text) {
    ensure_sodium();
    text = trim(text);
    std::string decoded;
    if (!text.starts_with(k_untrusted)) {
        auto raw = base64_decode(text);
        if (!raw) throw SignatureError("the public key is not Base64");
        // The decoded size tells the forms apart: exactly 42 bytes means the text was the bare key
        // line, while another size is taken as a whole encoded key file.
        if (raw->size() == 42) return key_from_line(text);
        // The decoded text moves to the outer string because text and the lines split from it are
        // views that are used after this block ends.
        decoded = std::move(*raw);
        text = trim(decoded);
    }
    const auto lines = lines_of(text);
    if (lines.size() < 2 || !lines[0].starts_with(k_untrusted)) throw SignatureError("the public key is malformed");
    return key_from_line(lines[1]);
}

Signature parse_signature(std::string_view text) {
    ensure_sodium();
    auto body = trim(text);
    if (body.starts_with(k_untrusted)) return signature_from_file(body);
    auto raw = base64_decode(body);
    if (!raw) throw SignatureError("the signature is malformed");
    return signature_from_file(*raw);
}

std::string verify_file(int fd, const PublicKey& key, const Signature& sig) {
    ensure_sodium();
    check_envelope(key, sig);
    constexpr std::size_t k_block = 1 << 20;
    std::vector<unsigned char> block(k_block);
    std::uint64_t offset = 0;
    auto read_block = [&]() -> std::size_t {
        try {
            // Reads at an explicit offset that advances by the bytes received, so a short read
            // just continues from there. Zero means the end of the file and stops the loops below.
            const std::size_t n = support::read_at(fd, block, offset);
            offset += n;
            return n;
        } catch (const std::system_error& e) {
            throw SignatureError("the package cannot be read: " + e.code().message());
        }
    };
    // The prehashed form needs only one block in memory at a time. The plain form must gather the
    // whole file, because Ed25519 verification here takes the message in one piece.
    if (sig.prehashed) {
        crypto_generichash_state state;
        // No key and the maximum output of 64 bytes: this must match the hash that was signed, and
        // verify_bytes must use the same settings.
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        while (const std::size_t n = read_block()) crypto_generichash_update(&state, block.data(), n);
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash_final(&state, hash, sizeof hash);
        check_message(hash, sizeof hash, key, sig);
    } else {
        std::vector<unsigned char> all;
        while (const std::size_t n = read_block()) all.insert(all.end(), block.begin(), block.begin() + static_cast<long>(n));
        check_message(all.data(), all.size(), key, sig);
    }
    return sig.trusted_comment;
}

std::string verify_bytes(std::string_view bytes, const PublicKey& key, const Signature& sig) {
    ensure_sodium();
    check_envelope(key, sig);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (sig.prehashed) {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, data, bytes.size(), nullptr, 0);
        check_message(hash, sizeof hash, key, sig);
    } else {
        check_message(data, bytes.size(), key, sig);
    }
    return sig.trusted_comment;
}

bool trusted_comment_names_version(std::string_view comment, std::string_view version) {
    std::size_t start = 0;
    while (start <= comment.size()) {
        auto end = comment.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = comment.size();
        auto field = comment.substr(start, end - start);
        // The whole field must match: for version 1.2.3, "version:1.2.3" passes and
        // "version:1.2.30" does not. The 8 is the length of "version:".
        if (field.starts_with("version:") && field.substr(8) == version) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace vorn::updater
