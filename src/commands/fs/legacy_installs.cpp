// Older launchers' installations: channel folders in the stable data folder and the settings
// lines in them that name an installation folder.
#include "commands/fs/legacy_installs.h"

#include "commands/channel.h"
#include "commands/fs/fs_log.h"
#include "commands/page_path.h"
#include "lib/logging.h"
#include "lib/text.h"
#include "lib/utf8.h"
#include "platform/file_access.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "state/stable_store.h"

#include <array>

namespace vx::commands::fs {

namespace {

namespace stdfs = std::filesystem;

// Finds installations through the channel folders in the stable data folder. find_legacy_installs
// walks the subfolders, keeps those whose names normalize_channel accepts and passes each to
// probe_legacy_install, which looks for the game in the folder itself and then in its settings
// files, line by line through probe_line. A path counts only if qualifying finds DAZAvo.exe in it,
// so a stale path does not end the search. The keys here are in lower case because they are
// compared with a lowered key.
constexpr std::array<std::string_view, 8> kPathKeys = {
    "path",        "folder",       "gamepath",        "gamefolder",
    "installpath", "gamelocation", "installlocation", "installdirectory"};

bool holds_game(std::string_view folder_text) {
    auto folder = page_path(folder_text);
    return folder && platform::file_metadata(*folder / "DAZAvo.exe").has_value();
}

// Removes every repeat at each end and needs no matching pair, so a value with only an opening
// quote is cleaned too.
std::string_view strip_all(std::string_view text, char c) {
    while (!text.empty() && text.front() == c)
        text.remove_prefix(1);
    while (!text.empty() && text.back() == c)
        text.remove_suffix(1);
    return text;
}

// The value after a tab or "=": trimmed, then quotes, then apostrophes removed at both ends.
std::optional<std::string> qualifying(std::string_view value) {
    // The order matters for nested marks: "'/g/a'" becomes /g/a, but with the apostrophes outside,
    // the inner quotes remain and are looked up as part of the path.
    auto candidate = strip_all(strip_all(text::trim(value), '"'), '\'');
    if (candidate.empty() || !holds_game(candidate))
        return std::nullopt;
    return std::string(candidate);
}

std::optional<std::string> probe_line(std::string_view raw) {
    auto line = text::trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[')
        return std::nullopt;
    // A tab needs no known key before it. If the text after it does not qualify, the same line is
    // still tried as key and value: in "gamepath", tab, "= /g/a", the tab value "= /g/a" normally
    // fails and the "=" then yields /g/a.
    if (auto tab = line.find('\t'); tab != std::string_view::npos)
        if (auto found = qualifying(line.substr(tab + 1)))
            return found;
    auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    // The whole key must match after trimming and lowering: "GamePath" is known, "Game Path" is
    // not.
    auto key = utf8::to_lower(text::trim(line.substr(0, eq)));
    for (auto known : kPathKeys)
        if (key == known)
            return qualifying(line.substr(eq + 1));
    return std::nullopt;
}

bool is_settings_file(const stdfs::path &entry) {
    auto name = entry.filename().string();
    // The last dot decides: "a.b.INI" gives "ini", while ".cfg" and "cfg." have no extension.
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return false; // no extension (a name that only begins with a dot has none)
    auto extension = std::string_view(name).substr(dot + 1);
    if (!utf8::is_valid(extension))
        return false;
    auto lower = utf8::to_lower(extension);
    return lower == "cfg" || lower == "ini" || lower == "conf";
}

} // namespace

std::optional<std::string> probe_legacy_install(const stdfs::path &channel_folder) {
    if (!platform::file_metadata(channel_folder))
        return std::nullopt;
    // The folder itself wins over any path its settings files name.
    if (platform::file_metadata(channel_folder / "DAZAvo.exe"))
        return channel_folder.string();

    std::error_code ec;
    stdfs::directory_iterator it(channel_folder, ec);
    if (ec)
        return std::nullopt;
    // Directory order is unspecified, so when several files name a valid installation, which one
    // is returned is not fixed.
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const auto &path = it->path();
        if (!is_settings_file(path))
            continue;
        auto content = platform::read_whole_file(path);
        // An unreadable file or one that is not UTF-8 is skipped whole, and the next is tried.
        if (!content || !text::is_valid_utf8(*content))
            continue;
        for (auto line : text::split_lines(*content))
            if (auto found = probe_line(line))
                return found;
    }
    return std::nullopt;
}

std::vector<LegacyInstall> find_legacy_installs(bool log_search) {
    std::vector<LegacyInstall> installs;
    auto folder = state::stable_data_dir();
    if (!folder)
        return installs;
    auto logger = log::get(kFsLogTarget);
    if (!platform::file_metadata(*folder)) {
        if (log_search)
            logger->debug("detect_legacy_installs: {} does not exist", folder->string());
        return installs;
    }
    std::error_code ec;
    stdfs::directory_iterator it(*folder, ec);
    if (ec) {
        if (log_search)
            logger->warn("detect_legacy_installs: cannot read {}: {}", folder->string(),
                         platform::os_error_text(ec));
        return installs;
    }
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        // An entry whose type cannot be read counts as no folder, and the walk goes on.
        std::error_code status_error;
        if (!it->is_directory(status_error))
            continue;
        auto name = it->path().filename().string();
        if (!utf8::is_valid(name))
            continue;
        auto tag = normalize_channel(name);
        if (!tag)
            continue;
        auto source = probe_legacy_install(it->path());
        if (!source)
            continue;
        if (log_search)
            logger->info("detect_legacy_installs: {} → {} (cfg dir {})", *tag, *source,
                         it->path().string());
        // Nothing is merged: two folders that give the same tag give two entries. The .cfg path is
        // built by name without a look at the disk, and the source may come from another settings
        // file.
        installs.push_back({*tag, name, *source, (it->path() / "installDirectory.cfg").string()});
    }
    return installs;
}

std::vector<LegacyInstall> detect_legacy_installs() {
    return find_legacy_installs(true);
}

} // namespace vx::commands::fs
