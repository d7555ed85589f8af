// The error record of game file synchronisation: a code, a sentence for the player, an optional
// technical detail and whether trying again may help; its JSON form and its text form for logs.
#pragma once

#include "lib/record.h"

#include <array>
#include <cstdint>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>

namespace vx::patcher {

enum class PatchErrorCode : std::uint8_t {
    InsufficientDisk = 0,
    NetworkError = 1,
    ChunkHashMismatch = 2,
    FileLocked = 3,
    PermissionDenied = 4,
    ManifestMismatch = 5,
    CdnUnavailable = 6,
    StagingCorrupt = 7,
};

struct PatchError {
    PatchErrorCode code = PatchErrorCode::NetworkError;
    std::string message;
    std::optional<std::string> detail;
    bool recoverable = false;
    bool operator==(const PatchError &) const = default;
};

// "INSUFFICIENT_DISK", "NETWORK_ERROR", ...
std::string_view patch_error_code_str(PatchErrorCode code);
// "InsufficientDisk", "NetworkError", ...
std::string_view patch_error_code_name(PatchErrorCode code);

// The compact JSON text: code, message, detail (null when absent), recoverable.
std::string patch_error_to_json(PatchError error);

// "[{code name}] {message}", the form used in log lines and error texts.
std::string patch_error_text(const PatchError &error);

// What was being fetched and the HTTP status, if any; the status reads "N/A" when absent.
PatchError download_interrupted(std::string_view what,
                                std::optional<std::uint16_t> status = std::nullopt);
PatchError download_servers_unavailable(std::string_view url,
                                        std::optional<std::uint16_t> status = std::nullopt);
// The channel manifest could not be fetched; the status reads "connection failed" when absent.
PatchError update_server_unreachable(std::string_view url,
                                     std::optional<std::uint16_t> status = std::nullopt);
PatchError insufficient_disk(std::string_view install_path, std::uint64_t required,
                             std::uint64_t available);

} // namespace vx::patcher

template <> struct vx::record::Codec<vx::patcher::PatchErrorCode> {
    static constexpr std::array<std::string_view, 8> texts{
        "INSUFFICIENT_DISK", "NETWORK_ERROR",     "CHUNK_HASH_MISMATCH", "FILE_LOCKED",
        "PERMISSION_DENIED", "MANIFEST_MISMATCH", "CDN_UNAVAILABLE",     "STAGING_CORRUPT"};
    static std::expected<vx::patcher::PatchErrorCode, std::string> read(const Json &value) {
        return read_one_of<vx::patcher::PatchErrorCode>(value, texts);
    }
    static Json write(vx::patcher::PatchErrorCode code) { return write_one_of(code, texts); }
};

template <> struct vx::record::Traits<vx::patcher::PatchError> {
    using T = vx::patcher::PatchError;
    static constexpr std::string_view name = "PatchError";
    static constexpr auto fields =
        std::make_tuple(field("code", &T::code), field("message", &T::message),
                        field("detail", &T::detail), field("recoverable", &T::recoverable));
};

template <> struct fmt::formatter<vx::patcher::PatchError> : fmt::formatter<std::string> {
    auto format(const vx::patcher::PatchError &error, format_context &ctx) const {
        return fmt::formatter<std::string>::format(vx::patcher::patch_error_text(error), ctx);
    }
};
