// Replacing a whole file so that a crash leaves either the old or the new content, never a
// truncated mix: a temporary file in the same folder, forced to disk, then renamed into place.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vx::launcher {

// Writes `bytes` as the whole content of `file`. The folder is not created. An existing file keeps
// its permission bits; a symbolic link stays and the file it names is replaced. The error is the
// system's description of the failure.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& file,
                                                   std::string_view bytes);

} // namespace vx::launcher
