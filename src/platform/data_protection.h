// Protection of small secrets at rest for the current user (what the Windows data-protection API
// does in the current-user scope): libsodium's secret box under a per-user key. The key lives in
// the desktop keyring when one answers, else in a key file only its owner can read.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform {

struct DataProtectionOptions {
    // Where the key is kept when no keyring takes it (created 0600, its folder 0700).
    std::filesystem::path key_file;
    // Names the key among the keyring's items (the application identifier).
    std::string keyring_id;
    bool use_keyring = true;
    std::chrono::milliseconds keyring_timeout{5000};
};

class DataProtection {
public:
    enum class KeySource { None, Keyring, KeyFile };

    explicit DataProtection(DataProtectionOptions options);
    ~DataProtection();
    DataProtection(const DataProtection &) = delete;
    DataProtection &operator=(const DataProtection &) = delete;

    // The sealed bytes (a fixed marker, a random nonce, then the authenticated cipher text). The
    // key is created on first use; fails only when no key can be kept anywhere.
    std::expected<std::string, std::string> protect(std::string_view plain);

    // The plain bytes, or none when `sealed` was not sealed with a key of this user (or was
    // altered). Never creates a key.
    std::optional<std::string> unprotect(std::string_view sealed);

    // Whether `bytes` have the form of a sealed value, whether or not a key at hand opens them:
    // a sealed value that cannot be opened (its key is gone) is not some other kind of value.
    static bool is_sealed(std::string_view bytes);

    // Where the key that seals new values lives; None until one exists.
    KeySource key_source();

private:
    using Key = std::vector<unsigned char>;

    void discover_keys_locked();
    std::expected<void, std::string> create_key_locked();

    DataProtectionOptions options_;
    std::mutex mutex_;
    bool discovered_ = false;
    bool keyring_answers_ = false;
    std::optional<Key> keyring_key_;
    std::optional<Key> file_key_;
};

} // namespace vx::platform
