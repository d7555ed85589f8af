// File digests: MD5 or SHA-256 of a whole file as lower-case hexadecimal text, the algorithm
// chosen by the form of the expected digest, and the same digests over bytes as they stream in.
#pragma once

#include "patcher/patch_error.h"
#include "platform/root_folder.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vx::patcher {

enum class DigestKind { Md5, Sha256 };

// MD5 when `expected` is exactly 32 ASCII hexadecimal digits (either case), else SHA-256.
DigestKind digest_kind_for(std::string_view expected);

// A digest fed piece by piece (the download loop digests bytes while they arrive).
class StreamDigest {
public:
    explicit StreamDigest(DigestKind kind);
    ~StreamDigest();
    StreamDigest(StreamDigest &&) noexcept;
    StreamDigest &operator=(StreamDigest &&) noexcept;

    void update(std::string_view bytes);
    void update(const void *data, std::size_t size);
    // The digest as lower-case hexadecimal text; the object is spent afterwards.
    std::string finish_hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The digest of the file at `path` as `expected` selects it; the result is not compared with it.
// Failures are STAGING_CORRUPT records: "Cannot open file for hashing: {}" or
// "Read error during hashing: {}", with the path as detail.
std::expected<std::string, PatchError> hash_file_hex(const std::filesystem::path &path,
                                                     std::string_view expected);
// The same for a file named beneath an installation folder (links leading out are refused).
std::expected<std::string, PatchError> hash_file_hex(const platform::RootFolder &root,
                                                     std::string_view relative,
                                                     std::string_view expected);
std::expected<std::string, PatchError> md5_file_hex(const std::filesystem::path &path);
std::expected<std::string, PatchError> sha256_file_hex(const std::filesystem::path &path);

} // namespace vx::patcher
