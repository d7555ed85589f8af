// Paths and names that come from the page (or from an older launcher's files), made safe to use
// here: a NUL character is refused (it would cut the path short at the system call), a backslash
// counts as a separator, and a channel that is joined into a path must be a single folder name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx::commands {

// The error text of a path that holds a NUL character.
inline constexpr std::string_view kNulPathText = "Path contains a NUL character";

// The path with every backslash taken as a separator; none when it holds a NUL character.
std::optional<std::filesystem::path> page_path(std::string_view text);

// Non-empty, no "\", "/", ":" or NUL, and neither "." nor "..".
bool is_single_folder_name(std::string_view name);

// The refusal of a channel that is not a single folder name.
std::string channel_refusal_text(std::string_view channel);

// Whether `inner` is `outer` or lies below it, compared component by component (so a sibling
// whose name merely begins with the same letters does not count). Both should be canonical.
bool lies_within(const std::filesystem::path &inner, const std::filesystem::path &outer);

// The canonical form of a path that exists, else the path made absolute and normalised lexically
// as far as it does not exist.
std::filesystem::path canonical_or_absolute(const std::filesystem::path &path);

} // namespace vx::commands
