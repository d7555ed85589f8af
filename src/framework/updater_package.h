// Installing an update package: a .tar.gz of the launcher's whole install folder, unpacked into a
// new folder beside the installation and then swapped in; the replaced folder stays beside it as
// "<folder>.old" for a rollback.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vx::framework::updater {

// Unpacks a .tar.gz into the folder `into`, which must exist. Only files, folders and links
// that stay inside are accepted: no absolute names, no "..", no hard links, no device files, no
// link that points outside, nothing written through a link.
std::expected<void, std::string> extract_package(const std::filesystem::path &archive,
                                                 const std::filesystem::path &into);

// Installs the package over the folder that holds `executable` and answers the path of the new
// executable (the same path). Nothing of the installation changes unless every step before the
// swap succeeded.
std::expected<std::filesystem::path, std::string>
install_package(const std::filesystem::path &archive, const std::filesystem::path &executable);

} // namespace vx::framework::updater
