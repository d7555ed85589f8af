// The page's assets as the executable carries them: brotli-compressed bytes per absolute path,
// found through a perfect hash, with the fallback that lets client-side routes survive a reload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vx::framework {

struct EmbeddedAsset {
    std::string_view path;                     // absolute within the page's origin, "/index.html"
    std::span<const unsigned char> compressed; // brotli
    std::size_t size = 0;                      // plain size
};

struct DocumentHashes {
    std::string_view path;
    std::span<const std::string_view> hashes;
};

struct AssetTable {
    std::span<const EmbeddedAsset> assets; // in table order
    std::span<const std::int32_t> displacements;
    std::span<const std::uint16_t> slots; // perfect-hash slot -> index into assets
    std::span<const std::string_view> global_script_hashes; // one per script, in table order
    std::span<const DocumentHashes> document_hashes;
};

// Exact lookup by path.
const EmbeddedAsset *find_asset(const AssetTable &table, std::string_view path);

// Which step of the fallback found the asset: 0 exact, 1 path + ".html", 2 path + "/index.html",
// 3 the start page "index.html".
struct ResolvedAsset {
    const EmbeddedAsset *asset = nullptr;
    int step = 0;
};

// First hit wins: the path as requested, + ".html", + "/index.html", finally "index.html".
std::optional<ResolvedAsset> resolve_asset(const AssetTable &table, std::string_view path);

// The asset's plain bytes.
std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset &asset);

// The standard content type of a path's extension.
std::string_view content_type_for(std::string_view path);

// 'sha256-<Base64 of SHA-256>' of some bytes, the form a content-security policy takes.
std::string script_hash_source(std::string_view bytes);

} // namespace vx::framework
