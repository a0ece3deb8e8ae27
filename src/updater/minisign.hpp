#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn::updater {

// A minisign public key: the Ed25519 key and its 8-byte key id.
struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

// A minisign signature file: "Ed" signs the bytes themselves, "ED" their
// BLAKE2b-512 hash; the global signature covers the signature and the trusted
// comment, so the comment cannot be changed either.
struct Signature {
    bool prehashed = false;
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;  // without "trusted comment: "
    std::array<unsigned char, 64> global_signature{};
};

class SignatureError : public std::runtime_error {
public:
    explicit SignatureError(const std::string& reason)
        : std::runtime_error("Update signature verification failed: " + reason) {}
};

// The configured key: Base64 of a minisign public-key file (its two lines),
// or the file's text itself. Throws SignatureError.
PublicKey parse_public_key(std::string_view text);

// A signature file's text, or Base64 of it. Throws SignatureError.
Signature parse_signature(std::string_view text);

// Verifies the whole content of the open file `fd`, read from its start
// through this descriptor only. Returns the trusted comment; throws
// SignatureError.
std::string verify_file(int fd, const PublicKey& key, const Signature& signature);

// The same over bytes in memory.
std::string verify_bytes(std::string_view bytes, const PublicKey& key, const Signature& signature);

// Whether one field of the trusted comment (split at tabs and spaces) is
// "version:" followed by exactly `version`.
bool trusted_comment_names_version(std::string_view comment, std::string_view version);

}  // namespace vorn::updater
