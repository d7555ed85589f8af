// The mark a system puts on a file that came from the internet. On Windows it is the file's
// ":Zone.Identifier" alternate data stream; on Linux the origin that browsers and download tools
// record in the extended attributes "user.xdg.origin.url" and "user.xdg.referrer.url".
#pragma once

#include "platform/root_folder.h"

#include <filesystem>
#include <string_view>

namespace vx::platform {

// Removes the mark of one file; true when the file had one and it is gone. A file system without
// user attributes, a missing file or a refusal all answer false.
bool remove_zone_mark(const std::filesystem::path &file);

// The same for a file named beneath a root folder (a path leading out answers false).
bool remove_zone_mark(const RootFolder &root, std::string_view relative);

} // namespace vx::platform
