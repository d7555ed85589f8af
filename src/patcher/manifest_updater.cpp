// Channel manifests: address, reading and the target plan.
#include "patcher/manifest_updater.h"

#include "lib/utf8.h"
#include "patcher/json_text.h"
#include "platform/environment.h"

#include <algorithm>

namespace vx::patcher {

namespace {

constexpr std::string_view kNotUploaded = "TODO_UPLOAD_URL";

PatchError manifest_mismatch(std::string message) {
    return {PatchErrorCode::ManifestMismatch, std::move(message), std::nullopt, true};
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::expected<std::vector<UpdaterFileEntry>, std::string> read_entries(const Json &value) {
    return record::Codec<std::vector<UpdaterFileEntry>>::read(value);
}

} // namespace

std::string_view updater_manifest_file_name(std::string_view channel) {
    auto upper = ascii_upper(channel);
    if (upper == "TC" || upper == "TEST" || upper == "PTU")
        return "/manifest-tc.json";
    if (upper == "DEV")
        return "/manifest-dev.json";
    return "/manifest.json";
}

std::string updater_manifest_url(std::string_view channel) {
    std::string base(kDefaultUpdaterBaseUrl);
    if (auto env = platform::env_value("UPDATER_API_URL"); env && utf8::is_valid(*env))
        base = *env;
    return base + std::string(updater_manifest_file_name(channel));
}

std::expected<UpdaterManifest, PatchError> parse_updater_manifest(std::string_view text) {
    auto parsed = parse_json_text(text, DuplicateKeys::KeepLast);
    if (!parsed)
        return std::unexpected(
            manifest_mismatch("Failed to parse updater manifest: " + parsed.error()));
    const Json &doc = *parsed;
    if (!doc.is_object())
        return std::unexpected(manifest_mismatch("Updater manifest is not a JSON object"));

    UpdaterManifest out;
    const char *list_key = doc.contains("required") ? "required"
                           : doc.contains("files")  ? "files"
                                                    : nullptr;
    if (list_key == nullptr)
        return std::unexpected(manifest_mismatch(
            "Updater manifest has no usable file list: neither `required` nor `files` is present"));
    auto files = read_entries(doc.at(list_key));
    if (!files)
        return std::unexpected(manifest_mismatch(fmt::format(
            "Updater manifest has no usable file list: `{}`: {}", list_key, files.error())));
    out.files = std::move(*files);

    if (auto it = doc.find("updatedAt"); it != doc.end() && it->is_string())
        out.updated_at = it->get<std::string>();

    for (const auto &[key, value] : doc.items()) {
        if (key == "files" || key == "channel" || key == "version" || key == "required" ||
            key == "updatedAt")
            continue;
        if (auto list = read_entries(value))
            out.channel_lists.insert_or_assign(key, std::move(*list));
    }
    return out;
}

Manifest build_updater_plan(const UpdaterManifest &manifest, std::string_view channel) {
    // Sorted by byte-wise comparison of the names, as the target's files must be.
    std::map<std::string, const UpdaterFileEntry *> by_name;
    for (const auto &entry : manifest.files)
        by_name.insert_or_assign(entry.name, &entry);
    if (auto it = manifest.channel_lists.find(utf8::to_lower(channel));
        it != manifest.channel_lists.end())
        for (const auto &entry : it->second)
            by_name.insert_or_assign(entry.name, &entry);

    Manifest target;
    target.schema_version = 1;
    target.channel = std::string(channel);
    target.version = sanitize_version(manifest.updated_at);
    target.build_id = "updater";
    target.generated_at = manifest.updated_at;
    for (const auto &[name, entry] : by_name) {
        if (entry->url.empty() || entry->url == kNotUploaded)
            continue;
        ManifestFile file{entry->name, entry->size, entry->md5, {}};
        file.chunks.push_back({0, 0, entry->size, entry->md5, entry->url});
        target.total_size += entry->size;
        target.files.push_back(std::move(file));
    }
    return target;
}

PatchError empty_target_error() {
    return manifest_mismatch(
        "Updater manifest has no usable file list: it lists no file to install");
}

std::string sanitize_version(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char c = text[pos];
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.';
        if (keep) {
            out.push_back(c);
            ++pos;
        } else {
            utf8::next_char(text, pos);
            out.push_back('-');
        }
    }
    return out;
}

} // namespace vx::patcher
