// File access for the page: create, exists, make folders, read, remove and write, each on an
// absolute `path` that the bridge has already checked against the operation's scope.
#include "framework/app_impl.h"

#include <fstream>
#include <sstream>

namespace vx::framework {

namespace {

namespace fs = std::filesystem;

std::string error_text(const std::error_code &ec, const std::string &path) {
    return ec.message() + ": " + path;
}

} // namespace

void add_file_operations(Operations &ops) {
    ops.add_sync(
        "fs:exists",
        [](OperationCall &c) -> OperationResult {
            std::error_code ec;
            return Json(fs::exists(*text_arg(c.args, "path"), ec));
        },
        "path");
    ops.add_sync(
        "fs:mkdir",
        [](OperationCall &c) -> OperationResult {
            auto path = *text_arg(c.args, "path");
            std::error_code ec;
            if (flag_arg(c.args, "recursive"))
                fs::create_directories(path, ec);
            else
                fs::create_directory(path, ec);
            if (ec)
                return std::unexpected(error_text(ec, path));
            return Json(nullptr);
        },
        "path");
    ops.add_sync(
        "fs:create",
        [](OperationCall &c) -> OperationResult {
            auto path = *text_arg(c.args, "path");
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            if (!out)
                return std::unexpected("cannot create " + path);
            return Json(nullptr);
        },
        "path");
    ops.add_sync(
        "fs:read_file",
        [](OperationCall &c) -> OperationResult {
            auto path = *text_arg(c.args, "path");
            std::ifstream in(path, std::ios::binary);
            if (!in)
                return std::unexpected("cannot read " + path);
            std::ostringstream s;
            s << in.rdbuf();
            Json bytes = Json::array();
            for (unsigned char b : s.str())
                bytes.push_back(b);
            return bytes;
        },
        "path");
    ops.add_sync(
        "fs:write_file",
        [](OperationCall &c) -> OperationResult {
            auto path = *text_arg(c.args, "path");
            std::string data;
            if (c.args.contains("data") && c.args["data"].is_array()) {
                for (const auto &b : c.args["data"]) {
                    if (!b.is_number_unsigned() || b.get<unsigned>() > 255)
                        return std::unexpected(std::string("data must be a list of bytes"));
                    data.push_back(static_cast<char>(b.get<unsigned>()));
                }
            } else if (c.args.contains("data") && c.args["data"].is_string()) {
                data = c.args["data"].get<std::string>();
            } else {
                return std::unexpected(std::string("missing required key data"));
            }
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(data.data(), static_cast<std::streamsize>(data.size()));
            if (!out)
                return std::unexpected("cannot write " + path);
            return Json(nullptr);
        },
        "path");
    ops.add_sync(
        "fs:remove",
        [](OperationCall &c) -> OperationResult {
            auto path = *text_arg(c.args, "path");
            std::error_code ec;
            if (flag_arg(c.args, "recursive"))
                fs::remove_all(path, ec);
            else
                fs::remove(path, ec);
            if (ec)
                return std::unexpected(error_text(ec, path));
            return Json(nullptr);
        },
        "path");
}

} // namespace vx::framework
