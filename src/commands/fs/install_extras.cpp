// The extra-file scan: manifest fetch, the walk on the blocking pool, then the sizes.
#include "commands/fs/install_extras.h"

#include "commands/fs/fs_log.h"
#include "commands/page_path.h"
#include "lib/logging.h"
#include "lib/text.h"
#include "lib/utf8.h"
#include "patcher/manifest_fetch.h"
#include "platform/file_access.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>

namespace vx::commands::fs {

namespace {

namespace stdfs = std::filesystem;

// Lists the files in an installation that neither the channel's manifest nor the caller's allowed
// list accounts for. The manifest is fetched first, under this time limit, and its paths and the
// allowed ones become two sets of slash-separated relative paths. A recursive walk on the blocking
// pool then collects files that are in neither set and match none of the skip rules below. Sizes
// are read after the walk, once the list is complete.
constexpr std::chrono::seconds kManifestTimeLimit{15};

// Matched as prefixes of the path relative to the root: "logs/a.bin" is skipped, "data/logs/a.bin"
// is not.
constexpr std::array<std::string_view, 4> kSkipWords = {"screenshots", "logs", "profiles", "ui"};

// Compared with the whole relative path, case included, so "user.cfg" is skipped in the root but
// "data/user.cfg" is not.
constexpr std::array<std::string_view, 21> kSkipPaths = {"user.cfg",
                                                         "d3d8.dll",
                                                         "d3d9.dll",
                                                         "dxgi.dll",
                                                         "d3d10.dll",
                                                         "d3d11.dll",
                                                         "d3d12.dll",
                                                         "dxvk.conf",
                                                         "dazavo.cfg",
                                                         "dxvk_cache",
                                                         "options.cfg",
                                                         "aliases.txt",
                                                         "settings.json",
                                                         "d3d10core.dll",
                                                         ".manifest.json",
                                                         "classic_login.cfg",
                                                         "dazavo_login.cfg",
                                                         "KRUDProfCalc.dat",
                                                         "dazavo_preload.cfg",
                                                         ".download-session.json",
                                                         "dazavo_machineoptions.iff"};

constexpr std::array<std::string_view, 3> kSkipEndings = {".dmp", ".mdmp", ".log"};
// These count only for names that also end in ".txt", in whichever folder the file lies.
constexpr std::array<std::string_view, 3> kTextPrefixes = {"characterlist_", "DAZAvo.exe",
                                                           "(null)"};

bool any_prefix(std::string_view text, auto const &prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return text.starts_with(p); });
}

// Applies the rules to a path with forward slashes. Some look at the bare name and so work at any
// depth, others at the whole relative path. For "data/.cache" the name is ".cache", and the
// leading dot alone is enough to skip it.
bool is_skipped_file(std::string_view relative) {
    auto slash = relative.rfind('/');
    auto name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    if (name.starts_with('.'))
        return true;
    if (std::find(kSkipPaths.begin(), kSkipPaths.end(), relative) != kSkipPaths.end())
        return true;
    if (any_prefix(relative, kSkipWords))
        return true;
    if (std::any_of(kSkipEndings.begin(), kSkipEndings.end(),
                    [&](std::string_view e) { return relative.ends_with(e); }))
        return true;
    return name.ends_with(".txt") && any_prefix(name, kTextPrefixes);
}

// Adds to `out` the unaccounted files of one folder and, by recursion, of its subfolders. `prefix`
// is the folder's path from the root, either empty or ending in a slash, so that prefix plus file
// name has the same form as the entries in the two sets.
void walk(const stdfs::path &folder, const std::string &prefix, const PathSet &known,
          const PathSet &allowed, std::vector<std::string> &out) {
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    // A folder that cannot be opened adds nothing, and the walk goes on with its siblings.
    if (ec)
        return;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return;
        const auto &entry = *it;
        auto relative = prefix + normalize_slashes(utf8::lossy(entry.path().filename().string()));

        std::error_code status_error;
        bool is_link = entry.is_symlink(status_error);
        // is_directory follows links, so a link to a folder answers yes to both questions. That is
        // why the link test is needed before descending: it keeps the walk inside the tree and out
        // of loops.
        bool is_folder = entry.is_directory(status_error) && !status_error;
        if (is_folder) {
            if (is_link)
                continue; // never entered, never listed
            // A folder whose path starts with a skip word is left out with all it holds. Folders
            // themselves are never listed, only files.
            if (!any_prefix(relative, kSkipWords))
                walk(entry.path(), relative + "/", known, allowed, out);
            continue;
        }
        if (is_skipped_file(relative) || known.contains(relative) || allowed.contains(relative))
            continue;
        out.push_back(std::move(relative));
    }
}

} // namespace

std::string normalize_slashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Starts the walk at `folder` but keeps the results relative to `root`: for a folder data/x
// beneath the root the prefix is "data/x/". When both are the same the relative path is ".", and
// the prefix stays empty.
void walk_install_tree(const stdfs::path &root, const stdfs::path &folder, const PathSet &known,
                       const PathSet &allowed, std::vector<std::string> &out) {
    auto relative = folder.lexically_relative(root);
    std::string prefix;
    if (!relative.empty() && relative != ".")
        prefix = normalize_slashes(utf8::lossy(relative.string())) + "/";
    walk(folder, prefix, known, allowed, out);
}

std::expected<std::vector<ExtraFile>, std::string>
scan_install_extras(AppHandle &app, std::string_view install_path, std::string_view channel,
                    const std::optional<std::vector<std::string>> &allowed_files) {
    auto root_text = std::string(text::trim(install_path));
    auto root = page_path(root_text);
    if (!root)
        return std::unexpected(std::string(kNulPathText));
    if (!platform::file_metadata(*root))
        return std::unexpected("Install path does not exist: " + text::path_excerpt(root_text));

    // Without the manifest no file can be told apart as extra, so a failed fetch ends the scan
    // before the disk is walked.
    auto manifest = patcher::fetch_updater_manifest(patcher::updater_manifest_url(channel),
                                                    {kManifestTimeLimit, std::string(channel)});
    if (!manifest)
        return std::unexpected(patcher::patch_error_to_json(manifest.error()));
    PathSet known;
    // Paths are brought to forward slashes just as the walk does it; otherwise a manifest entry
    // written with backslashes would be reported as extra.
    for (const auto &file : patcher::build_updater_plan(*manifest, channel).files)
        known.insert(normalize_slashes(file.path));
    PathSet allowed;
    // No list given means an empty set, so only the manifest and the skip rules apply.
    if (allowed_files)
        for (const auto &file : *allowed_files)
            allowed.insert(normalize_slashes(file));

    std::vector<std::string> extras;
    try {
        // Both sets are moved into the task and must not be used here afterwards. get() waits
        // until the walk has finished.
        extras = app.runtime()
                     .run_blocking(
                         [root = *root, known = std::move(known), allowed = std::move(allowed)] {
                             std::vector<std::string> out;
                             walk_install_tree(root, root, known, allowed, out);
                             return out;
                         })
                     .get();
    } catch (const std::exception &e) {
        return std::unexpected(std::string("Scan task failed: ") + e.what());
    }

    std::vector<ExtraFile> reply;
    for (auto &relative : extras) {
        // The size is looked up before `relative` is moved into the reply on the next line. A file
        // whose metadata can no longer be read stays in the list with size 0.
        auto metadata = platform::file_metadata(*root / relative);
        reply.push_back({std::move(relative), metadata ? metadata->size : 0});
    }
    log::get(kFsLogTarget)
        ->info("scan_install_extras: {} extras found in {} (channel={})", reply.size(), root_text,
               channel);
    return reply;
}

} // namespace vx::commands::fs
