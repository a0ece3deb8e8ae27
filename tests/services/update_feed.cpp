/*
 * Serves a scripted update over two GET routes, a manifest and the package it points to, signed in
 * the minisign layout with a key made at construction. configure() loads the package, signs it
 * unless a signature is given, and stores script, package and signature together; reply() builds
 * its answers from those three. One mutex guards the stored state, while file reading and signing
 * happen outside it. A script that configure() refuses leaves the earlier one in force.
 */
#include "services/update_feed.hpp"

#include <sodium.h>
#include <sys/utsname.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vorn::test_services {
namespace {

using json = nlohmann::json;

// sodium_init returns 1 when it has already run, so repeated calls are fine and only a negative
// result is a failure.
void ensure_sodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

std::string b64(const unsigned char* data, std::size_t size) {
    // The encoded length includes a closing NUL: three bytes ask for a buffer of five and leave
    // four characters.
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}
std::string b64(std::string_view bytes) { return b64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()); }

// Decodes strictly, and names the field in the error. Because an end pointer is passed, sodium
// reports success even when it stops at a foreign character, so the end must be compared with the
// end of the text. Empty text gives empty bytes.
std::string unb64(const std::string& text, const char* what) {
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        throw BadUpdateScript(std::string("\"") + what + "\" is not Base64");
    out.resize(length);
    return out;
}

// Prints the id from its last byte to its first, as one little-endian number: bytes 01 02 up to 08
// give "0807060504030201". Each snprintf also writes a NUL that the next one overwrites; the last
// takes the 17th place.
std::string key_id_hex(const SigningKey& key) {
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02X", key.key_id[7 - i]);
    return hex;
}

std::string machine_key() {
    utsname u{};
    ::uname(&u);
    return std::string("linux-") + u.machine;
}

// A missing or null field gives the fallback, while a value that cannot be converted becomes a
// BadUpdateScript naming the field.
template <class T>
T member(const json& object, const char* name, T fallback) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return fallback;
    try {
        return it->get<T>();
    } catch (const json::exception&) {
        throw BadUpdateScript(std::string("wrong type for \"") + name + "\"");
    }
}

}  // namespace

SigningKey make_signing_key() {
    ensure_sodium();
    SigningKey key;
    crypto_sign_keypair(key.public_key.data(), key.secret.data());
    // The id is random, not derived from the key. It only lets a verifier match a signature to a
    // public key.
    randombytes_buf(key.key_id.data(), key.key_id.size());
    return key;
}

// The raw key is 42 bytes: 2 of tag, 8 of id and 32 of key. It is encoded twice, once as a line of
// the key file and again with that whole file.
std::string public_key_base64(const SigningKey& key) {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key.key_id.data()), 8);
    raw.append(reinterpret_cast<const char*>(key.public_key.data()), 32);
    const std::string file = "untrusted comment: minisign public key " + key_id_hex(key) + "\n" + b64(raw) + "\n";
    return b64(file);
}

// Signs either the 64-byte hash of the bytes ("ED") or the bytes themselves ("Ed"). The tag in the
// signature line must match that choice, as a verifier goes by it.
std::string minisign_signature(std::string_view bytes, const SigningKey& key, const std::string& trusted_comment,
                               bool prehashed) {
    ensure_sodium();
    unsigned char sig[crypto_sign_BYTES];
    if (prehashed) {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                           nullptr, 0);
        crypto_sign_detached(sig, nullptr, hash, sizeof hash, key.secret.data());
    } else {
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             key.secret.data());
    }
    std::string line = prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(key.key_id.data()), 8);
    line.append(reinterpret_cast<const char*>(sig), sizeof sig);
    // The second signature covers the first one plus the trusted comment, so neither can be
    // exchanged without breaking it. The tag and key id are left out of it.
    std::string global_input(reinterpret_cast<const char*>(sig), sizeof sig);
    global_input += trusted_comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), key.secret.data());
    return "untrusted comment: signature from the local test services\n" + b64(line) + "\ntrusted comment: " +
           trusted_comment + "\n" + b64(global, sizeof global) + "\n";
}

UpdateFeed::UpdateFeed() : m_key(make_signing_key()) {}

json UpdateFeed::key() const {
    std::lock_guard lock(m_mutex);
    return {{"publicKey", public_key_base64(m_key)}, {"secretKey", b64(m_key.secret.data(), m_key.secret.size())}};
}

// The key stays, so a public key handed out earlier still fits packages signed after a reset.
void UpdateFeed::reset() {
    std::lock_guard lock(m_mutex);
    m_script.reset();
    m_package.clear();
    m_signature.clear();
}

void UpdateFeed::configure(const json& script) {
    if (!script.is_object()) throw BadUpdateScript("the body must be a JSON object");
    std::string package;
    if (auto file = member<std::string>(script, "packageFile", ""); !file.empty()) {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw BadUpdateScript("cannot read \"packageFile\"");
        package.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        package = unb64(member<std::string>(script, "package", ""), "package");
    }
    const std::string version = member<std::string>(script, "version", "");
    std::string signature = member<std::string>(script, "signature", "");
    // A given signature is stored as it is, and the signing fields of the script are then not
    // looked at.
    if (signature.empty()) {
        SigningKey key;
        {
            // This scope must end before the lock at the bottom of the method, since the mutex
            // cannot be taken twice by one thread.
            std::lock_guard lock(m_mutex);
            key = m_key;
        }
        if (auto secret = member<std::string>(script, "secretKey", ""); !secret.empty()) {
            auto raw = unb64(secret, "secretKey");
            if (raw.size() != key.secret.size()) throw BadUpdateScript("\"secretKey\" must hold 64 bytes");
            // Only the secret half changes. The signature still carries the feed's own key id,
            // even when another key made it.
            std::copy(raw.begin(), raw.end(), key.secret.begin());
        }
        const std::string comment = member<std::string>(
            script, "trustedComment",
            "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:vorn.tar.gz\tversion:" + version);
        const std::string algorithm = member<std::string>(script, "algorithm", "ED");
        if (algorithm != "ED" && algorithm != "Ed") throw BadUpdateScript("\"algorithm\" must be \"ED\" or \"Ed\"");
        std::string signed_bytes = package;
        // Signs other bytes than the ones served, which gives a well-formed signature that does
        // not fit the package.
        if (script.contains("signedPackage")) signed_bytes = unb64(member<std::string>(script, "signedPackage", ""), "signedPackage");
        signature = minisign_signature(signed_bytes, key, comment, algorithm == "ED");
        const std::string form = member<std::string>(script, "signatureForm", "base64");
        if (form == "base64") signature = b64(signature);
        else if (form != "text") throw BadUpdateScript("\"signatureForm\" must be \"base64\" or \"text\"");
    }
    // A forged package: one byte changed after signing.
    if (member<bool>(script, "corrupt", false) && !package.empty()) package[package.size() / 2] ^= 0x01;
    std::lock_guard lock(m_mutex);
    m_script = script;
    m_package = std::move(package);
    m_signature = std::move(signature);
}

// Returns nullopt for requests that are not the feed's, which lets the caller answer them
// otherwise. Without a script, the manifest route gives 204 and the package route 404.
std::optional<Reply> UpdateFeed::reply(const RecordedRequest& request) {
    if (request.method != "GET" || (request.path != "/updates/feed" && request.path != "/updates/package"))
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (!m_script) {
        Reply none;
        none.status = request.path == "/updates/feed" ? 204 : 404;
        return none;
    }
    // The reference is good because the lock is held until return. Fields read only here, such as
    // feedStatus, have their types checked on request and not in configure().
    const json& s = *m_script;
    if (request.path == "/updates/feed") {
        const int status = member<int>(s, "feedStatus", 200);
        // A given manifest replaces the built one entirely. A string goes out unchanged, so it may
        // even be broken JSON.
        if (auto raw = s.find("manifest"); raw != s.end()) {
            Reply r = raw->is_string() ? Reply::text(status, raw->get<std::string>(), "application/json")
                                       : Reply::json(status, *raw);
            return r;
        }
        const std::string host = request.header("host").value_or("127.0.0.1");
        json entry = {{"url", member<std::string>(s, "url", "http://" + host + "/updates/package")},
                      {"signature", m_signature}};
        json manifest = {{"version", member<std::string>(s, "version", "")}};
        if (s.contains("notes")) manifest["notes"] = s["notes"];
        if (s.contains("pub_date")) manifest["pub_date"] = s["pub_date"];
        if (member<bool>(s, "topLevel", false)) {
            manifest.update(entry);
        } else {
            manifest["platforms"] = {{member<std::string>(s, "platform", machine_key()), entry}};
        }
        return Reply::json(status, manifest);
    }
    Reply r;
    r.status = member<int>(s, "packageStatus", 200);
    r.headers = {{"Content-Type", "application/octet-stream"}};
    // This is the size of a piece in bytes, not the number of pieces: 10 bytes with 4 here go out
    // as 4, 4 and 2, each with its own pause. Zero sends the package whole.
    const auto part = member<std::size_t>(s, "parts", 0);
    const auto pause = std::chrono::milliseconds(member<long>(s, "pauseMs", 0));
    if (part == 0) {
        r.chunks.emplace_back(pause, m_package);
    } else {
        for (std::size_t at = 0; at < m_package.size(); at += part) r.chunks.emplace_back(pause, m_package.substr(at, part));
    }
    // declaredLength may differ from the real size, to announce more or fewer bytes than are sent.
    if (member<bool>(s, "contentLength", true)) r.content_length = member<std::uint64_t>(s, "declaredLength", m_package.size());
    // With no bytes to send, and no length announced for a lone empty chunk, the reply becomes a
    // plain one with an empty body.
    if (r.chunks.empty() || (r.chunks.size() == 1 && r.chunks.front().second.empty() && !r.content_length)) {
        r.chunks.clear();
        r.body.clear();
    }
    return r;
}

}  // namespace vorn::test_services
