#pragma once

#include "services/test_services.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn::test_services {

// An Ed25519 key pair with a minisign key id, made with libsodium.
struct SigningKey {
    std::array<unsigned char, 64> secret{};
    std::array<unsigned char, 32> public_key{};
    std::array<unsigned char, 8> key_id{};
};
SigningKey make_signing_key();
// Base64 of the minisign public-key file (152 characters).
std::string public_key_base64(const SigningKey& key);
// A minisign signature file: "ED" signs the BLAKE2b-512 hash, "Ed" the bytes.
std::string minisign_signature(std::string_view bytes, const SigningKey& key, const std::string& trusted_comment,
                               bool prehashed = true);

class BadUpdateScript : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The update feed ("GET /updates/feed", any query) and its package
// ("GET /updates/package"). The feed answers 204 until a release is
// scripted; the package is signed with the services' own key unless the
// script names another. See `configure` for the script's members.
class UpdateFeed {
public:
    UpdateFeed();

    std::optional<Reply> reply(const RecordedRequest& request);

    // {"version", "notes", "pub_date", "platform", "topLevel", "url",
    //  "manifest" (served verbatim), "feedStatus",
    //  "package" (Base64) or "packageFile" (a path), "signedPackage" (Base64:
    //  the bytes signed, when not the package), "corrupt" (a byte of the
    //  package changed after signing), "secretKey" (Base64, 64 bytes),
    //  "trustedComment", "algorithm" ("ED" or "Ed"), "signatureForm" ("base64"
    //  or "text"), "signature" (verbatim), "contentLength" (default true),
    //  "declaredLength", "parts" (bytes per part), "pauseMs", "packageStatus"}.
    // Throws BadUpdateScript.
    void configure(const nlohmann::json& script);
    // {"publicKey": Base64 of the public-key file, "secretKey": Base64}.
    nlohmann::json key() const;
    void reset();

private:
    mutable std::mutex m_mutex;
    SigningKey m_key;
    std::optional<nlohmann::json> m_script;
    std::string m_package;
    std::string m_signature;
};

}  // namespace vorn::test_services
