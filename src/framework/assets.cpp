// Asset lookup, decompression and content types.
#include "framework/assets.h"

#include "framework/perfect_hash.h"

#include <brotli/decode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>

namespace vx::framework {

// Finds embedded assets by path, unpacks them and derives their content type or policy hash.
// Lookup goes from the path through the perfect hash to a slot and from there to an index into the
// assets, with both bounds checked. The stored path is compared last, because a perfect hash also
// gives a slot to paths it was not built from. resolve_asset repeats this lookup for its
// fallbacks. Results point into the table's arrays, which must outlive them.
const EmbeddedAsset *find_asset(const AssetTable &table, std::string_view path) {
    if (table.assets.empty() || table.displacements.size() != table.slots.size())
        return nullptr;
    auto slot = perfect_hash_slot(table.displacements, path);
    if (slot >= table.slots.size())
        return nullptr;
    auto index = table.slots[slot];
    if (index >= table.assets.size())
        return nullptr;
    const EmbeddedAsset &asset = table.assets[index];
    return asset.path == path ? &asset : nullptr;
}

// For "/settings" the candidates are "/settings", "/settings.html", "/settings/index.html" and
// "/index.html". A misspelt image path also ends at the start page, so the result is empty only if
// the table lacks that page.
std::optional<ResolvedAsset> resolve_asset(const AssetTable &table, std::string_view path) {
    std::string requested(path);
    if (requested.empty() || requested.front() != '/')
        requested.insert(requested.begin(), '/');
    if (const auto *hit = find_asset(table, requested))
        return ResolvedAsset{hit, 0};
    if (const auto *hit = find_asset(table, requested + ".html"))
        return ResolvedAsset{hit, 1};
    if (const auto *hit = find_asset(table, requested + "/index.html"))
        return ResolvedAsset{hit, 2};
    if (const auto *hit = find_asset(table, "/index.html"))
        return ResolvedAsset{hit, 3};
    return std::nullopt;
}

std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset &asset) {
    std::string out(asset.size, '\0');
    // Goes in as the room in the buffer and comes back as the bytes written. A stream that unpacks
    // to fewer bytes than the table states is therefore an error too, not a result padded with
    // zeros.
    std::size_t decoded = out.size();
    auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(),
                                          &decoded, reinterpret_cast<std::uint8_t *>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
        return std::unexpected(std::string("could not decompress asset ") +
                               std::string(asset.path));
    return out;
}

std::string_view content_type_for(std::string_view path) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: in "/v1.2/readme" the dot is at 3 and the
    // slash at 5, so there is no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    auto ext = path.substr(dot + 1);
    struct Entry {
        std::string_view ext, type;
    };
    static constexpr std::array kTypes{
        Entry{"html", "text/html"},        Entry{"js", "text/javascript"},
        Entry{"mjs", "text/javascript"},   Entry{"css", "text/css"},
        Entry{"json", "application/json"}, Entry{"svg", "image/svg+xml"},
        Entry{"png", "image/png"},         Entry{"jpg", "image/jpeg"},
        Entry{"jpeg", "image/jpeg"},       Entry{"gif", "image/gif"},
        Entry{"webp", "image/webp"},       Entry{"ico", "image/x-icon"},
        Entry{"mp4", "video/mp4"},         Entry{"webm", "video/webm"},
        Entry{"woff", "font/woff"},        Entry{"woff2", "font/woff2"},
        Entry{"ttf", "font/ttf"},          Entry{"txt", "text/plain"},
        Entry{"wasm", "application/wasm"},
    };
    // The comparison is case-sensitive, so "PNG" gets the fallback type, as does the empty
    // extension of a path ending in a dot.
    for (const auto &e : kTypes)
        if (e.ext == ext)
            return e.type;
    return "application/octet-stream";
}

std::string script_hash_source(std::string_view bytes) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), digest.data());
    std::array<unsigned char, 64> b64{};
    // The 32 digest bytes become 44 characters plus a terminating zero, which fits the 64-byte
    // buffer; `n` does not count the zero.
    int n = EVP_EncodeBlock(b64.data(), digest.data(), static_cast<int>(digest.size()));
    return "'sha256-" +
           std::string(reinterpret_cast<const char *>(b64.data()), static_cast<std::size_t>(n)) +
           "'";
}

} // namespace vx::framework
