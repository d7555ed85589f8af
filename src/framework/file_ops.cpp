// File access for the page on checked paths.
#include "framework/file_ops.h"

#include "lib/text.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/no_follow_file.h"

namespace vx::framework::file_ops {

namespace fs = std::filesystem;

namespace {

// Carries out the page's file operations and turns each outcome into JSON or an error text.
// Success without data is a JSON null, and failures of the file system go through one helper that
// appends an excerpt of the path. The functions do no scope check themselves, so callers must pass
// a path that has already been resolved.
std::unexpected<std::string> failed(const std::string &what, const fs::path &path) {
    return std::unexpected(what + ": " + text::path_excerpt(path.string()));
}

} // namespace

OperationResult exists(const fs::path &path) {
    std::error_code ec;
    // An error while looking counts as "does not exist" and is not reported to the page.
    return Json(fs::exists(path, ec));
}

OperationResult make_folder(const fs::path &path, bool recursive) {
    auto made = recursive ? platform::create_dirs(path) : platform::create_dir(path);
    if (!made)
        return failed(made.error(), path);
    return Json(nullptr);
}

OperationResult create(const fs::path &path) {
    if (auto ok = platform::write_file_no_follow(path, {}); !ok)
        return failed("cannot create: " + ok.error(), path);
    return Json(nullptr);
}

OperationResult read(const fs::path &path) {
    auto bytes = platform::read_whole_file(path, platform::LastLink::Refuse);
    if (!bytes)
        return failed("cannot read: " + bytes.error().message, path);
    Json list = Json::array();
    // The unsigned type keeps bytes above 127 as 128 to 255 instead of negative numbers.
    for (unsigned char b : *bytes)
        list.push_back(b);
    return list;
}

OperationResult write(const fs::path &path, const Json &args) {
    std::string data;
    // Arguments that are not an object end up as "not found" and so give the missing-key error.
    auto it = args.is_object() ? args.find("data") : args.end();
    if (it != args.end() && it->is_array()) {
        for (const auto &b : *it) {
            // Negative numbers, fractions and 256 are refused here, before anything is written.
            if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
                return std::unexpected(std::string("data must be a list of bytes"));
            data.push_back(static_cast<char>(b.get<std::uint64_t>()));
        }
    } else if (it != args.end() && it->is_string()) {
        data = it->get<std::string>();
    } else {
        return std::unexpected(std::string("missing required key data"));
    }
    if (auto ok = platform::write_file_no_follow(path, data); !ok)
        return failed("cannot write: " + ok.error(), path);
    return Json(nullptr);
}

// A path that does not exist counts as success; without `recursive`, a folder that still has
// entries fails.
OperationResult remove(const fs::path &path, bool recursive) {
    std::error_code ec;
    if (recursive)
        fs::remove_all(path, ec);
    else
        fs::remove(path, ec);
    if (ec)
        return failed(ec.message(), path);
    return Json(nullptr);
}

} // namespace vx::framework::file_ops
