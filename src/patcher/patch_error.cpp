// Patch error codes, constructors and forms.
#include "patcher/patch_error.h"

#include "lib/text.h"

#include <array>

namespace vx::patcher {

namespace {

// The codes' names, in the order of the codes (their texts are the codec's).
constexpr std::array<std::string_view, 8> kCodeNames{
    "InsufficientDisk", "NetworkError",     "ChunkHashMismatch", "FileLocked",
    "PermissionDenied", "ManifestMismatch", "CdnUnavailable",    "StagingCorrupt",
};

// A missing status takes the caller's own wording, so the constructors below can say "N/A" or
// "connection failed" for the same empty optional; a present one is printed as its plain number.
std::string status_text(std::optional<std::uint16_t> status, std::string_view absent) {
    return status ? std::to_string(*status) : std::string(absent);
}

} // namespace

// The code's number is the index, so CdnUnavailable (6) gives "CDN_UNAVAILABLE". The enum and the
// codec's array must therefore keep the same order; `at` throws for a number past the end.
std::string_view patch_error_code_str(PatchErrorCode code) {
    return record::Codec<PatchErrorCode>::texts.at(static_cast<std::size_t>(code));
}

std::string_view patch_error_code_name(PatchErrorCode code) {
    return kCodeNames.at(static_cast<std::size_t>(code));
}

std::string patch_error_to_json(PatchError error) {
    try {
        return record::to_compact_text(error);
    } catch (...) {
        // Reached when serialising throws: the caller then gets the bare message, which is not
        // JSON. `error` is this function's own copy, so moving out of it leaves the caller's
        // record intact.
        return std::move(error.message);
    }
}

std::string patch_error_text(const PatchError &error) {
    return fmt::format("[{}] {}", patch_error_code_name(error.code), error.message);
}

PatchError download_interrupted(std::string_view what, std::optional<std::uint16_t> status) {
    return {
        PatchErrorCode::NetworkError, "Download interrupted",
        fmt::format("URL: {}, status: {}", text::path_excerpt(what), status_text(status, "N/A")),
        true};
}

PatchError download_servers_unavailable(std::string_view url, std::optional<std::uint16_t> status) {
    return {PatchErrorCode::CdnUnavailable, "Download servers unavailable",
            fmt::format("URL: {}, status: {}", text::path_excerpt(url), status_text(status, "N/A")),
            true};
}

// Shares its code with download_servers_unavailable, so only the message and the detail tell the
// two apart.
PatchError update_server_unreachable(std::string_view url, std::optional<std::uint16_t> status) {
    return {PatchErrorCode::CdnUnavailable,
            "The update server is temporarily unreachable. Please try again in a few minutes.",
            fmt::format("URL: {}, status: {}", text::path_excerpt(url),
                        status_text(status, "connection failed")),
            true};
}

// Compares nothing itself: the caller has already decided that space is short. Unlike the
// constructors above, it marks the error as not recoverable.
PatchError insufficient_disk(std::string_view install_path, std::uint64_t required,
                             std::uint64_t available) {
    return {PatchErrorCode::InsufficientDisk, "Not enough disk space to install",
            fmt::format("Path: {}, required: {} bytes, available: {} bytes",
                        text::path_excerpt(install_path), required, available),
            false};
}

} // namespace vx::patcher
