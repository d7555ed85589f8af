// Fixture installations.
#include "tests/support/install_fixture.h"

#include "lib/record.h"
#include "tests/support/temp_dir.h"

#include <openssl/evp.h>

namespace vx::testing {

namespace {

// Writes fixture files and derives their manifest from the same in-memory bytes, so the two agree
// without reading the disk back. Both digest functions share one hex helper over OpenSSL's EVP
// interface. make_installation only returns the manifest; a test that needs it on disk passes it
// to write_installed_manifest, and may alter it in between.
std::string digest_hex(std::string_view bytes, const EVP_MD *md) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr);
    std::string hex;
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, in lower case: byte 0xAF gives "a" then "f", so the 16 bytes of an MD5
        // become 32 characters.
        hex.push_back(kHex[out[i] >> 4]);
        hex.push_back(kHex[out[i] & 15]);
    }
    return hex;
}

} // namespace

std::string md5_hex(std::string_view bytes) {
    return digest_hex(bytes, EVP_md5());
}
std::string sha256_hex(std::string_view bytes) {
    return digest_hex(bytes, EVP_sha256());
}

patcher::Manifest make_installation(const std::filesystem::path &dir,
                                    const std::vector<FixtureFile> &files, std::string channel,
                                    std::string version, FixtureDigest digest,
                                    std::string url_base) {
    patcher::Manifest manifest;
    manifest.channel = std::move(channel);
    manifest.version = std::move(version);
    manifest.build_id = "updater";
    manifest.generated_at = "2025-01-01T00:00:00Z";
    for (const auto &f : files) {
        write_file(dir / f.path, f.content);
        auto hex = digest == FixtureDigest::Md5 ? md5_hex(f.content) : sha256_hex(f.content);
        patcher::ManifestFile file{f.path, f.content.size(), hex, {}};
        // The only chunk spans the whole file and so reuses its size and digest. url_base is
        // joined without a separator, so it has to end in a slash.
        file.chunks.push_back({0, 0, f.content.size(), hex, url_base + f.path});
        manifest.total_size += f.content.size();
        manifest.files.push_back(std::move(file));
    }
    return manifest;
}

void write_installed_manifest(const std::filesystem::path &dir, const patcher::Manifest &manifest) {
    write_file(dir / patcher::kManifestFileName, record::to_pretty_text(manifest));
}

} // namespace vx::testing
