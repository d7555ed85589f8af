// Minisign (Ed25519) signatures of update packages, checked with libsodium: the public key and
// signature files, the key id, the prehashed ("ED", BLAKE2b-512) and legacy ("Ed") forms, and
// the global signature that binds the trusted comment to the signature.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vx::framework::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = true; // "ED": the signature covers the BLAKE2b-512 digest of the file
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it (upper-case hexadecimal, last byte first).
std::string key_id_text(const KeyId &id);

// A public-key file: an optional "untrusted comment:" line, then the Base64 key line.
std::expected<MinisignPublicKey, std::string> parse_public_key_file(std::string_view text);
// The application context's form: Base64 of a whole public-key file.
std::expected<MinisignPublicKey, std::string> parse_public_key_base64(std::string_view text);

// A signature file: untrusted comment, signature line, trusted comment, global signature line.
std::expected<MinisignSignature, std::string> parse_signature(std::string_view text);

// Checks the key id, the trusted comment's global signature and the file's signature.
std::expected<void, std::string> verify_file(const MinisignPublicKey &key,
                                             const MinisignSignature &signature,
                                             const std::filesystem::path &file);

} // namespace vx::framework::updater
