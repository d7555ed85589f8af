// The manifest of an installation: its files, their sizes and digests and the pieces they are
// fetched in. The same record is an update's target and the installed copy ".manifest.json".
#pragma once

#include "lib/record.h"
#include "patcher/patch_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vx::patcher {

inline constexpr const char *kManifestFileName = ".manifest.json";

struct ManifestChunk {
    std::uint32_t index = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::string sha256;
    std::string url;
    bool operator==(const ManifestChunk &) const = default;
};

struct ManifestFile {
    std::string path; // relative to the installation folder, forward slashes
    std::uint64_t size = 0;
    std::string sha256; // MD5 when 32 hexadecimal characters, else SHA-256
    std::vector<ManifestChunk> chunks;
    bool operator==(const ManifestFile &) const = default;
};

struct Manifest {
    std::uint32_t schema_version = 1;
    std::string channel;
    std::string version;
    std::string build_id;
    std::string generated_at;
    std::uint64_t total_size = 0;
    std::vector<ManifestFile> files;
    bool operator==(const Manifest &) const = default;
};

// Reads and parses a manifest file. Failures are STAGING_CORRUPT records carrying the path:
// "Failed to read manifest: {}" or "Failed to parse manifest: {}".
std::expected<Manifest, PatchError> read_manifest_file(const std::filesystem::path &path);

// Parses a manifest's text by the manifest's reading rules; the error is the reader's description.
std::expected<Manifest, std::string> parse_manifest_text(std::string_view text);

// The indented form written to ".manifest.json": two spaces per level, no final line break.
std::string manifest_to_pretty_text(const Manifest &manifest);

// Writes the manifest whole (temporary file renamed into place); the error is the system's text.
std::expected<void, std::string> write_manifest_file(const std::filesystem::path &path,
                                                     const Manifest &manifest);

} // namespace vx::patcher

template <> struct vx::record::Traits<vx::patcher::ManifestChunk> {
    using T = vx::patcher::ManifestChunk;
    static constexpr std::string_view name = "ManifestChunk";
    static constexpr auto fields = std::make_tuple(
        field("index", &T::index), field("offset", &T::offset), field("size", &T::size),
        field("sha256", &T::sha256), field("url", &T::url));
};

template <> struct vx::record::Traits<vx::patcher::ManifestFile> {
    using T = vx::patcher::ManifestFile;
    static constexpr std::string_view name = "ManifestFile";
    static constexpr auto fields =
        std::make_tuple(field("path", &T::path), field("size", &T::size),
                        field("sha256", &T::sha256), field("chunks", &T::chunks));
};

template <> struct vx::record::Traits<vx::patcher::Manifest> {
    using T = vx::patcher::Manifest;
    static constexpr std::string_view name = "Manifest";
    static constexpr auto fields =
        std::make_tuple(field("schemaVersion", &T::schema_version), field("channel", &T::channel),
                        field("version", &T::version), field("buildId", &T::build_id),
                        field("generatedAt", &T::generated_at), field("totalSize", &T::total_size),
                        field("files", &T::files));
};
