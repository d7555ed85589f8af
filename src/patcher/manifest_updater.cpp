// Channel manifests: address and the target plan.
#include "patcher/manifest_updater.h"

#include "lib/utf8.h"
#include "platform/environment.h"

#include <algorithm>

namespace vx::patcher {

namespace {

// Works out the address of a channel's manifest and turns the manifest read from there into the
// files to install. The choice is made in updater_target_entries, which merges the base list with
// the channel's own and answers with positions, meaningful only with the same manifest's entries.
// build_updater_plan copies the chosen entries into a Manifest that owns its texts.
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

} // namespace

std::string_view updater_manifest_file_name(std::string_view channel) {
    auto upper = ascii_upper(channel);
    // Letter case does not matter here: "ptu" and "PTU" give the same name, and an unknown channel
    // falls through to the general manifest.
    if (upper == "TC" || upper == "TEST" || upper == "PTU")
        return "/manifest-tc.json";
    if (upper == "DEV")
        return "/manifest-dev.json";
    return "/manifest.json";
}

std::string updater_manifest_url(std::string_view channel) {
    std::string base(kDefaultUpdaterBaseUrl);
    // A value that is not valid UTF-8 is passed over and the default base stays.
    if (auto env = platform::env_value("UPDATER_API_URL"); env && utf8::is_valid(*env))
        base = *env;
    return base + std::string(updater_manifest_file_name(channel));
}

std::vector<std::size_t> updater_target_entries(const UpdaterManifest &manifest,
                                                std::string_view channel) {
    // The base list, then the channel's own: of the entries of one name the last one counts.
    std::vector<std::size_t> order;
    order.reserve(manifest.files.size());
    for (std::size_t i = manifest.files.begin; i < manifest.files.end; ++i)
        order.push_back(i);
    // Only the channel is lower-cased, not the keys: "TC" finds a list written "tc" but not one
    // written "TC".
    if (auto it = manifest.channel_lists.find(utf8::to_lower(channel));
        it != manifest.channel_lists.end()) {
        order.reserve(order.size() + it->second.size());
        for (std::size_t i = it->second.begin; i < it->second.end; ++i)
            order.push_back(i);
    }
    // Sorted by byte-wise comparison of the names, as the target's files must be; equal names
    // keep their order, so the last of each run is the one that counts.
    const auto &entries = manifest.entries;
    // The sort has to be stable: base entries were put in first, so among equal names the
    // channel's entry stays behind the base one and wins below.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return entries[a].name < entries[b].name;
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // The name is settled before the address is looked at, so a winning entry without an
        // address removes the file instead of bringing the base entry back. Base a, b with channel
        // a (no address), c leaves b and c.
        if (i + 1 < order.size() && entries[order[i]].name == entries[order[i + 1]].name)
            continue;
        auto url = entries[order[i]].url;
        if (url.empty() || url == kNotUploaded)
            continue;
        // Compacts in place; `kept` never passes `i`, so no position is overwritten before it is
        // read.
        order[kept++] = order[i];
    }
    order.resize(kept);
    order.shrink_to_fit();
    return order;
}

Manifest build_updater_plan(const UpdaterManifest &manifest, std::string_view channel) {
    Manifest target;
    target.schema_version = 1;
    target.channel = std::string(channel);
    target.version = sanitize_version(manifest.updated_at);
    target.build_id = "updater";
    target.generated_at = manifest.updated_at;
    auto chosen = updater_target_entries(manifest, channel);
    target.files.reserve(chosen.size());
    for (std::size_t index : chosen) {
        auto entry = manifest.entries[index];
        ManifestFile file{std::string(entry.name), entry.size, std::string(entry.md5), {}};
        // The whole file is one chunk at offset 0, so the chunk's digest and size equal the
        // file's, and its `sha256` field holds the MD5 text.
        file.chunks.push_back({0, 0, entry.size, std::string(entry.md5), std::string(entry.url)});
        target.total_size += entry.size;
        target.files.push_back(std::move(file));
    }
    return target;
}

// The functions above do not raise this themselves: they answer an empty list with an empty
// result, so a caller has to check for that before acting on it.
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
            // Steps over a whole character, not a byte, so a letter of several bytes gives a
            // single "-". "1.0 b/2" becomes "1.0-b-2".
            utf8::next_char(text, pos);
            out.push_back('-');
        }
    }
    return out;
}

} // namespace vx::patcher
