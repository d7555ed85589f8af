// Secret-box protection with the key in the keyring (libsecret) or in an owner-only key file.
#include "platform/data_protection.h"

#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/keyring.h"

#include <sodium.h>

#include <stdexcept>

namespace vx::platform {

namespace {

// Seals and opens small byte strings with a per-user key taken from the keyring or a key file.
// protect, unprotect and key_source each take the mutex and then run discover_keys_locked, which
// loads both possible keys once per object. protect creates a key only when neither was found and
// prefers the keyring's; unprotect tries both, so values sealed under the file key still open
// after a keyring key appears. The functions ending in _locked expect the caller to hold the
// mutex, which is not recursive.
constexpr std::size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_secretbox_NONCEBYTES;
constexpr std::size_t kMacBytes = crypto_secretbox_MACBYTES;
// Opens every sealed value, so that one is told apart from anything else without a key.
constexpr std::string_view kSealedMarker{"vxdp\x01", 5};

// Lookup and store both build the item here, so a stored key is found again. Changing the name or
// an attribute would lose sight of existing keys.
keyring::ItemKey keyring_item(const DataProtectionOptions &options) {
    return {options.keyring_id + ".DataProtectionKey",
            {{"application", options.keyring_id}, {"key-file", options.key_file.string()}}};
}

// Bytes of any other length count as no key, since libsodium reads exactly kKeyBytes from the
// pointer it is given.
std::optional<std::vector<unsigned char>> as_key(std::string_view bytes) {
    if (bytes.size() != kKeyBytes)
        return std::nullopt;
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

std::optional<std::vector<unsigned char>> read_key_file(const std::filesystem::path &file) {
    auto bytes = read_whole_file(file);
    if (!bytes)
        return std::nullopt;
    auto key = as_key(*bytes);
    // Clears the temporary copy of the key before its memory is freed.
    sodium_memzero(bytes->data(), bytes->size());
    return key;
}

void wipe(std::optional<std::vector<unsigned char>> &key) {
    if (key)
        sodium_memzero(key->data(), key->size());
    key.reset();
}

} // namespace

DataProtection::DataProtection(DataProtectionOptions options) : options_(std::move(options)) {
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

DataProtection::~DataProtection() {
    wipe(keyring_key_);
    wipe(file_key_);
}

void DataProtection::discover_keys_locked() {
    if (discovered_)
        return;
    // Set before the lookups, so a keyring that does not answer costs its timeout once; one that
    // starts later is not noticed by this object.
    discovered_ = true;
    if (options_.use_keyring) {
        auto found = keyring::lookup(keyring_item(options_), options_.keyring_timeout);
        keyring_answers_ = found.status != keyring::LookupStatus::Unavailable;
        if (found.status == keyring::LookupStatus::Found)
            keyring_key_ = as_key(found.secret);
        sodium_memzero(found.secret.data(), found.secret.size());
    }
    file_key_ = read_key_file(options_.key_file);
}

std::expected<void, std::string> DataProtection::create_key_locked() {
    std::vector<unsigned char> key(kKeyBytes);
    randombytes_buf(key.data(), key.size());
    const std::string bytes(key.begin(), key.end());
    // The keyring is asked to store only if it answered the lookup; if it did not, or the store
    // fails, the key goes to the file.
    if (keyring_answers_ &&
        keyring::store(keyring_item(options_), "Vexmoor Launcher data protection key", bytes,
                       options_.keyring_timeout)) {
        keyring_key_ = std::move(key);
        return {};
    }
    if (auto made = create_dirs(options_.key_file.parent_path()); !made)
        return std::unexpected("cannot create the folder of the protection key: " + made.error());
    if (auto written = write_file_atomic(options_.key_file, bytes, kPrivateFileMode); !written)
        return std::unexpected("cannot write the protection key: " + written.error());
    file_key_ = std::move(key);
    return {};
}

std::expected<std::string, std::string> DataProtection::protect(std::string_view plain) {
    std::lock_guard lock(mutex_);
    discover_keys_locked();
    if (!keyring_key_ && !file_key_) {
        if (auto created = create_key_locked(); !created)
            return std::unexpected(created.error());
    }
    const auto &key = keyring_key_ ? *keyring_key_ : *file_key_;
    // The layout is marker, nonce, then MAC with cipher text: 5 + 24 + 16 bytes plus the text, so
    // 10 plain bytes give 55.
    std::string sealed(kSealedMarker.size() + kNonceBytes + kMacBytes + plain.size(), '\0');
    sealed.replace(0, kSealedMarker.size(), kSealedMarker);
    auto *out = reinterpret_cast<unsigned char *>(sealed.data()) + kSealedMarker.size();
    // Every call draws a fresh nonce, because reusing one under the same key would break the
    // encryption; equal plain texts therefore seal differently.
    randombytes_buf(out, kNonceBytes);
    crypto_secretbox_easy(out + kNonceBytes, reinterpret_cast<const unsigned char *>(plain.data()),
                          plain.size(), out, key.data());
    return sealed;
}

bool DataProtection::is_sealed(std::string_view bytes) {
    // The minimum of 45 bytes is a sealed empty text. It also keeps the size subtraction in
    // unprotect from wrapping below zero.
    return bytes.size() >= kSealedMarker.size() + kNonceBytes + kMacBytes &&
           bytes.starts_with(kSealedMarker);
}

std::optional<std::string> DataProtection::unprotect(std::string_view sealed) {
    if (!is_sealed(sealed))
        return std::nullopt;
    sealed.remove_prefix(kSealedMarker.size());
    std::lock_guard lock(mutex_);
    discover_keys_locked();
    const auto *in = reinterpret_cast<const unsigned char *>(sealed.data());
    std::string plain(sealed.size() - kNonceBytes - kMacBytes, '\0');
    for (const auto *key :
         {keyring_key_ ? &*keyring_key_ : nullptr, file_key_ ? &*file_key_ : nullptr}) {
        if (key == nullptr)
            continue;
        // Returns 0 only when the MAC matches, so a wrong key or altered bytes move on to the next
        // key.
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                       in + kNonceBytes, sealed.size() - kNonceBytes, in,
                                       key->data()) == 0)
            return plain;
    }
    return std::nullopt;
}

DataProtection::KeySource DataProtection::key_source() {
    std::lock_guard lock(mutex_);
    discover_keys_locked();
    if (keyring_key_)
        return KeySource::Keyring;
    if (file_key_)
        return KeySource::KeyFile;
    return KeySource::None;
}

} // namespace vx::platform
