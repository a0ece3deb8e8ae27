/*
 * Builds session tokens from a random nonce and a keyed MAC, and recognises them later by
 * recomputing that MAC. The key is either drawn at random for this object or read from a file in a
 * state folder, which is created when absent. Minting and checking share the hex helpers, so both
 * sides agree on one spelling, and both read the key without changing it.
 */
#include "services/session_tokens.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace vorn::test_services {
namespace {

// As hex these give 32 and 64 digits, so with the 13-character prefix and the dot a token is 110
// characters long.
constexpr std::size_t k_nonce_bytes = 16;
constexpr std::size_t k_mac_bytes = 32;

template <std::size_t N>
std::array<unsigned char, N> random_bytes() {
    std::array<unsigned char, N> out{};
    // Any result but 1 means the buffer wasn't filled; going on would hand out the zeros from the
    // initialiser as a key or nonce.
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) throw std::runtime_error("no random bytes");
    return out;
}

std::string hex(const unsigned char* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}

// Lower-case hex only, as `hex` writes it: one spelling per token.
template <std::size_t N>
std::optional<std::array<unsigned char, N>> unhex(std::string_view text) {
    // The exact length check comes first because the loop reads text[2 * i + 1] without a bound of
    // its own.
    if (text.size() != N * 2) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::array<unsigned char, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "3f", high is 3 and low is 15, which gives 3 * 16 + 15 = 63.
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return out;
}

std::array<unsigned char, k_mac_bytes> mac(const std::array<unsigned char, 32>& key,
                                           const std::array<unsigned char, k_nonce_bytes>& nonce) {
    std::array<unsigned char, k_mac_bytes> out{};
    unsigned int size = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), nonce.data(), nonce.size(), out.data(), &size) ==
            nullptr ||
        size != out.size())
        throw std::runtime_error("HMAC-SHA256 failed");
    return out;
}

// Nothing means the file couldn't be opened; a file that opens with anything but a full key on its
// first line, even an empty one, throws instead of being replaced.
std::optional<std::array<unsigned char, 32>> read_key(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string text;
    std::getline(in, text);
    auto key = unhex<32>(text);
    if (!key) throw std::runtime_error("the token key in " + file.string() + " is not 64 hex digits");
    return key;
}

// Written beside the key's place, then linked to it: a second start with the
// same folder either finds no key or the whole of one, and never replaces it.
void write_key_once(const std::filesystem::path& file, const std::array<unsigned char, 32>& key) {
    // The temporary file shares the key's folder because a hard link can't cross file systems.
    // mkstemp overwrites the X's in place, so `temporary` then holds the real name.
    std::string temporary = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write beside " + file.string());
    const std::string text = hex(key.data(), key.size()) + "\n";
    // mkstemp made it the user's alone (0600).
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // Kept at once, since close, link and unlink may each change errno before the throw below.
    const int saved = errno;
    ::close(fd);
    // EEXIST counts as success: another start linked its key first, and that one stays. Both
    // throws wait until the temporary name is removed.
    const bool linked = written && (::link(temporary.c_str(), file.c_str()) == 0 || errno == EEXIST);
    const int link_error = errno;
    ::unlink(temporary.c_str());
    if (!written) throw std::system_error(saved, std::generic_category(), "cannot write " + temporary);
    if (!linked) throw std::system_error(link_error, std::generic_category(), "cannot create " + file.string());
}

}  // namespace

SessionTokenMint::SessionTokenMint() : m_key(random_bytes<32>()) {}

SessionTokenMint::SessionTokenMint(const std::filesystem::path& state_dir) {
    std::filesystem::create_directories(state_dir);
    const auto file = state_dir / "token-key";
    if (auto key = read_key(file)) {
        m_key = *key;
        return;
    }
    write_key_once(file, random_bytes<32>());
    // Read back rather than kept from the line above, because the file may hold the key of another
    // start that won the link.
    auto key = read_key(file);
    if (!key) throw std::runtime_error("cannot read " + file.string());
    m_key = *key;
}

std::string SessionTokenMint::mint() const {
    const auto nonce = random_bytes<k_nonce_bytes>();
    const auto signature = mac(m_key, nonce);
    return std::string(k_prefix) + hex(nonce.data(), nonce.size()) + "." + hex(signature.data(), signature.size());
}

bool SessionTokenMint::minted(std::string_view token) const {
    if (!token.starts_with(k_prefix)) return false;
    token.remove_prefix(k_prefix.size());
    // Splits at the first dot; a second one would fall into the signature part, where unhex
    // refuses it.
    const auto dot = token.find('.');
    if (dot == std::string_view::npos) return false;
    const auto nonce = unhex<k_nonce_bytes>(token.substr(0, dot));
    const auto signature = unhex<k_mac_bytes>(token.substr(dot + 1));
    if (!nonce || !signature) return false;
    const auto expected = mac(m_key, *nonce);
    // Compares all 32 bytes in a time that doesn't depend on where they differ, unlike an ordinary
    // comparison.
    return CRYPTO_memcmp(expected.data(), signature->data(), expected.size()) == 0;
}

}  // namespace vorn::test_services
