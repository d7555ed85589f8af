// The file-access operations of the page (create, exists, make folders, read, remove, write),
// each acting on the path that the scope check resolved (permissions.h) and on nothing else:
// reads and writes refuse a link in the last part of the path rather than follow it.
#pragma once

#include "framework/operations.h"

#include <filesystem>

namespace vx::framework::file_ops {

OperationResult exists(const std::filesystem::path &path);
OperationResult make_folder(const std::filesystem::path &path, bool recursive);
OperationResult create(const std::filesystem::path &path);
// The bytes as a list of numbers.
OperationResult read(const std::filesystem::path &path);
// `data` is a list of bytes or a text.
OperationResult write(const std::filesystem::path &path, const Json &args);
OperationResult remove(const std::filesystem::path &path, bool recursive);

} // namespace vx::framework::file_ops
