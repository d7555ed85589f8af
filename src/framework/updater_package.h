// Unpacking an update package: a .tar.gz of the launcher's whole install folder, written into a
// new folder with every entry that could escape it refused and every failed write an error.
#pragma once

#include <expected>
#include <filesystem>
#include <set>
#include <string>

namespace vx::framework::updater {

// Unpacks a .tar.gz into the folder `into`, which must exist, and answers the names of what it
// holds ("/"-separated, the folders above each entry included). Only files, folders and links
// that stay inside are accepted: no absolute names, no "..", no hard links, no device files, no
// link that points outside, nothing written through a link, and no entry named like the list of
// installed files. A write that fails (a full disk) is an error.
std::expected<std::set<std::string>, std::string>
extract_package(const std::filesystem::path &archive, const std::filesystem::path &into);

} // namespace vx::framework::updater
