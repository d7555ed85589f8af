// Writing the installed folder's list, and checking a folder against it.
#include "framework/updater_install_list.h"

#include "lib/json.h"
#include "lib/json_read.h"
#include "platform/file_io.h"
#include "platform/os_error.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace vx::framework::updater {

namespace {

// The cap on foreign names an error spells out; check_holds_only stops at the fourth, so a folder
// full of other files neither floods the message nor is walked to its end.
constexpr std::size_t kNamesShown = 3;

// One entry that read_string refuses fails the whole list, so a damaged list is not taken for a
// shorter one. Duplicate names collapse in the set.
std::expected<std::set<std::string>, std::string> read_list(const std::filesystem::path &file) {
    auto text = platform::read_whole_file(file, platform::LastLink::Refuse);
    if (!text)
        return std::unexpected(text.error().message);
    auto list = json::parse_strict(*text);
    if (!list)
        return std::unexpected(list.error());
    // `end()` stands for a text that is not an object as well as for a missing key, so the one
    // test below covers both.
    auto files = list->is_object() ? list->find("files") : list->end();
    if (files == list->end() || !files->is_array())
        return std::unexpected(std::string("it has no `files` list"));
    std::set<std::string> names;
    for (const auto &name : *files) {
        auto text_name = json::read_string(name);
        if (!text_name)
            return std::unexpected(text_name.error());
        names.insert(*text_name);
    }
    return names;
}

// Without `more` the last gap is " and ": three names give "a, b and c". With it each gap is a
// comma and the ending follows: "a, b, c and more".
std::string name_list(const std::vector<std::string> &names, bool more) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += i + 1 == names.size() && !more ? " and " : ", ";
        out += names[i];
    }
    return more ? out + " and more" : out;
}

} // namespace

std::expected<std::set<std::string>, std::string>
installed_names(const std::filesystem::path &folder, std::string_view executable_name) {
    auto file = folder / kInstallListName;
    std::error_code ec;
    auto status = std::filesystem::symlink_status(file, ec);
    // Tested before `ec`, which may be set for a missing file too. As symlink_status does not
    // follow links, a dangling link under the list's name is not mistaken for a missing list.
    if (status.type() == std::filesystem::file_type::not_found)
        return std::set<std::string>{std::string(executable_name)};
    if (ec)
        return std::unexpected(
            fmt::format("cannot read {}: {}", file.string(), platform::os_error_text(ec)));
    auto names = read_list(file);
    if (!names)
        return std::unexpected(fmt::format("the list of installed files {} cannot be read: {}",
                                           file.string(), names.error()));
    return names;
}

std::expected<void, std::string> write_install_list(const std::filesystem::path &folder,
                                                    const std::set<std::string> &names) {
    Json list = Json::object();
    // Set even when `names` is empty, since read_list refuses an object without a `files` array.
    list["files"] = Json::array();
    for (const auto &name : names)
        list["files"].push_back(name);
    auto file = folder / kInstallListName;
    if (auto written = platform::create_file_synced(file, to_pretty(list)); !written)
        return std::unexpected(
            fmt::format("cannot write {}: {}", file.string(), written.error().message));
    return {};
}

std::expected<void, std::string> check_only_installed_files(const std::filesystem::path &folder,
                                                            std::string_view executable_name) {
    auto names = installed_names(folder, executable_name);
    if (!names)
        return std::unexpected(names.error());
    return check_holds_only(folder, *names);
}

std::expected<void, std::string> check_holds_only(const std::filesystem::path &folder,
                                                  const std::set<std::string> &names) {
    std::vector<std::string> foreign;
    bool more = false;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        auto name = it->path().lexically_relative(folder).generic_string();
        // Names are compared relative to `folder`, so the list's own name is exempt at the top
        // level only. Folders are visited as entries too: with "bin/tool" in `names` but not
        // "bin", "bin" counts as foreign.
        if (name == kInstallListName || names.contains(name))
            continue;
        it.disable_recursion_pending(); // one name for a whole foreign folder
        if (foreign.size() == kNamesShown) {
            more = true;
            break;
        }
        foreign.push_back(std::move(name));
    }
    // A failed step ends the loop like a finished walk does, so `ec` has to be looked at before an
    // empty `foreign` may count as success.
    if (ec)
        return std::unexpected(
            fmt::format("cannot read {}: {}", folder.string(), platform::os_error_text(ec)));
    if (!foreign.empty())
        return std::unexpected(fmt::format("{} holds {}, which the launcher did not install",
                                           folder.string(), name_list(foreign, more)));
    return {};
}

std::expected<void, platform::RemovalFailure>
remove_installed_folder(const std::filesystem::path &parent, const std::string &name) {
    std::vector<std::string> entries;
    std::error_code ec;
    // The names are gathered before anything is removed, so the folder does not change under the
    // iterator. The list is left out here and added back at the end.
    for (std::filesystem::directory_iterator it(parent / name, ec), end; !ec && it != end;
         it.increment(ec))
        if (auto entry = it->path().filename().string(); entry != kInstallListName)
            entries.push_back(std::move(entry));
    // A missing folder is no error at this point; any other failure returns before the first
    // removal.
    if (ec && !platform::is_not_found(ec))
        return std::unexpected(platform::RemovalFailure{ec, parent / name});
    std::sort(entries.begin(), entries.end());
    // Appended after the sort, because its leading dot would otherwise place it early. If the list
    // went first and the removal stopped there, the remaining files would count as foreign, as a
    // folder without a list may hold only the executable.
    entries.emplace_back(kInstallListName);
    for (const auto &entry : entries)
        if (auto removed = platform::remove_tree_beneath(parent, name + "/" + entry);
            !removed && !platform::is_not_found(removed.error().error))
            return removed;
    return platform::remove_tree_beneath(parent, name);
}

} // namespace vx::framework::updater
