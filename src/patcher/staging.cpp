// Digests through OpenSSL EVP, files streamed through one 64 KiB buffer.
#include "patcher/staging.h"

#include "platform/file_access.h"
#include "platform/os_error.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace vx::patcher {

namespace {

constexpr std::size_t kReadBufferBytes = 65536;

// Compares ASCII ranges directly, so the locale has no influence on which digest is chosen.
bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Takes a file that was already opened, or the error from opening it, so plain paths and paths
// beneath a root folder share one loop. `path` serves only as the detail of an error.
std::expected<std::string, PatchError>
digest_file(std::expected<platform::ReadOnlyFile, std::error_code> file,
            const std::filesystem::path &path, DigestKind kind) {
    if (!file)
        return std::unexpected(
            PatchError{PatchErrorCode::StagingCorrupt,
                       "Cannot open file for hashing: " + platform::os_error_text(file.error()),
                       path.string(), false});
    StreamDigest digest(kind);
    // Zeroed once; allocated per call so any number of threads may hash at once.
    auto buffer = std::make_unique<std::array<std::byte, kReadBufferBytes>>();
    for (;;) {
        auto n = file->read(*buffer);
        if (!n)
            return std::unexpected(
                PatchError{PatchErrorCode::StagingCorrupt,
                           "Read error during hashing: " + platform::os_error_text(n.error()),
                           path.string(), false});
        // Only a read of zero bytes ends the file; a short read is digested and the loop goes on.
        if (*n == 0)
            break;
        // Just the `*n` bytes of this read are passed on, as the rest of the buffer may still hold
        // data from an earlier one.
        digest.update(buffer->data(), *n);
    }
    return digest.finish_hex();
}

} // namespace

// Malformed or empty text is not reported here but selects SHA-256: 32 hexadecimal digits give
// MD5, while 64 digits, or 32 characters with a "g" among them, do not.
DigestKind digest_kind_for(std::string_view expected) {
    if (expected.size() != 32)
        return DigestKind::Sha256;
    for (char c : expected)
        if (!is_hex_digit(c))
            return DigestKind::Sha256;
    return DigestKind::Md5;
}

// Defined here so that the header needs no OpenSSL types. Freeing a null context does nothing, so
// a failed allocation needs no special case.
struct StreamDigest::State {
    EVP_MD_CTX *ctx = nullptr;
    ~State() { EVP_MD_CTX_free(ctx); }
};

StreamDigest::StreamDigest(DigestKind kind) : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    const EVP_MD *md = kind == DigestKind::Md5 ? EVP_md5() : EVP_sha256();
    // `state_` is already constructed at this point, so throwing still frees the context.
    if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, md, nullptr) != 1)
        throw std::runtime_error("cannot start a digest");
}

// The destructor and the moves are defaulted here, not in the header, because unique_ptr needs the
// complete State to delete it.
StreamDigest::~StreamDigest() = default;
StreamDigest::StreamDigest(StreamDigest &&) noexcept = default;
StreamDigest &StreamDigest::operator=(StreamDigest &&) noexcept = default;

void StreamDigest::update(const void *data, std::size_t size) {
    // An empty view may carry a null pointer; skipping it keeps that pointer away from OpenSSL.
    if (size > 0)
        EVP_DigestUpdate(state_->ctx, data, size);
}

void StreamDigest::update(std::string_view bytes) {
    update(bytes.data(), bytes.size());
}

std::string StreamDigest::finish_hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->ctx, out, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    // Two characters for each byte: 16 bytes of MD5 make 32, 32 bytes of SHA-256 make 64.
    std::string text(length * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first, so 0xA7 becomes "a7".
        text[2 * i] = kHex[out[i] >> 4];
        text[2 * i + 1] = kHex[out[i] & 0x0F];
    }
    return text;
}

std::expected<std::string, PatchError> md5_file_hex(const std::filesystem::path &path) {
    return digest_file(platform::ReadOnlyFile::open(path), path, DigestKind::Md5);
}

std::expected<std::string, PatchError> sha256_file_hex(const std::filesystem::path &path) {
    return digest_file(platform::ReadOnlyFile::open(path), path, DigestKind::Sha256);
}

std::expected<std::string, PatchError> hash_file_hex(const std::filesystem::path &path,
                                                     std::string_view expected) {
    return digest_kind_for(expected) == DigestKind::Md5 ? md5_file_hex(path)
                                                        : sha256_file_hex(path);
}

// The bytes are read through the file that `root` opens; the full path is built only to name it in
// errors.
std::expected<std::string, PatchError> hash_file_hex(const platform::RootFolder &root,
                                                     std::string_view relative,
                                                     std::string_view expected) {
    return digest_file(root.open_read(relative), root.full_path(relative),
                       digest_kind_for(expected));
}

} // namespace vx::patcher
