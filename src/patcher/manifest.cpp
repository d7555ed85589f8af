// Reading and writing manifest files.
#include "patcher/manifest.h"

#include "lib/utf8.h"
#include "patcher/json_text.h"
#include "platform/atomic_file.h"
#include "platform/file_access.h"
#include "platform/os_error.h"

#include <fstream>
#include <sstream>

namespace vx::patcher {

namespace {

// Read and parse failures share this one code; only the start of the message tells them apart.
PatchError staging_corrupt(std::string message, const std::filesystem::path &path) {
    return {PatchErrorCode::StagingCorrupt, std::move(message), path.string(), false};
}

std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path &path) {
    auto file = platform::ReadOnlyFile::open(path);
    if (!file)
        return std::unexpected(platform::os_error_text(file.error()));
    std::string text;
    std::byte buffer[65536];
    for (;;) {
        auto n = file->read(buffer);
        if (!n)
            return std::unexpected(platform::os_error_text(n.error()));
        // A read of zero bytes is the end of the file. An empty file thus gives an empty text
        // without an error here, and it is the parser that refuses it.
        if (*n == 0)
            break;
        text.append(reinterpret_cast<const char *>(buffer), *n);
    }
    // Checked once over the whole text, because a character of several bytes may be split between
    // two reads and would look invalid in either piece.
    if (!utf8::is_valid(text))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

} // namespace

std::expected<Manifest, std::string> parse_manifest_text(std::string_view text) {
    // Keys given twice are refused, and the error text ends in the line and column of the fault.
    return read_record_text<Manifest>(text);
}

std::expected<Manifest, PatchError> read_manifest_file(const std::filesystem::path &path) {
    auto text = read_utf8_file(path);
    if (!text)
        return std::unexpected(staging_corrupt("Failed to read manifest: " + text.error(), path));
    auto manifest = parse_manifest_text(*text);
    if (!manifest)
        return std::unexpected(
            staging_corrupt("Failed to parse manifest: " + manifest.error(), path));
    // The move hands the parsed manifest over; returning the dereferenced value alone would copy
    // it.
    return std::move(*manifest);
}

std::string manifest_to_pretty_text(const Manifest &manifest) {
    return record::to_pretty_text(manifest);
}

std::expected<void, std::string> write_manifest_file(const std::filesystem::path &path,
                                                     const Manifest &manifest) {
    // The whole text is built before the write begins. The mode is octal: the owner may read and
    // write, everyone else may only read.
    return platform::write_file_atomic(path, manifest_to_pretty_text(manifest), 0644);
}

} // namespace vx::patcher
