// Signed launcher update packages for the self-update tests: minisign keys made at test time with
// Debian's `minisign` (never kept), .tar.gz packages written with libarchive, and the update feed
// served by the loopback update server.
#pragma once

#include "lib/json.h"
#include "tests/support/update_server.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::testing {

struct MinisignKeys {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    // The application context's form of the key: Base64 of the public-key file.
    std::string public_base64() const;
};

// A new key pair without a password in `dir`.
MinisignKeys make_minisign_keys(const std::filesystem::path &dir);

// Signs `file` and answers the signature file's text; `legacy` gives the older "Ed" form.
std::string minisign_sign(const MinisignKeys &keys, const std::filesystem::path &file,
                          const std::string &trusted_comment, bool legacy = false);

struct TarEntry {
    enum class Kind { File, Folder, Link, HardLink, Fifo };
    Kind kind = Kind::File;
    std::string name = {};
    std::string body = {};   // File
    std::string target = {}; // Link, HardLink
    unsigned mode = 0644;
};

std::string tar_gz(const std::vector<TarEntry> &entries);
// Bytes that do not compress, so that a package is as large as its content.
std::string incompressible_bytes(std::size_t size);
// Every file, folder and link under `folder`, named relative to it.
std::string tar_gz_of_folder(const std::filesystem::path &folder);

// What an installed launcher folder keeps of its install: the list of what it installed.
void write_installed_list(const std::filesystem::path &folder,
                          const std::vector<std::string> &names);

inline constexpr std::string_view kFeedPath = "/api/v2/launcher/update-check";

// The feed endpoint as the context writes it, on the test server.
std::string feed_endpoint(const UpdateServer &server);

struct PublishedUpdate {
    std::string version;
    std::string package;   // the .tar.gz bytes
    std::string signature; // the minisign signature file's text
    std::optional<std::string> notes;
    Json extra = Json::object(); // further keys of the feed's answer (`mandatory`, `size`, ...)
};

std::string package_path(const std::string &version);

// The feed offers `update`; its package is served with `package_reply`'s settings (pieces,
// chunked transfer, ...).
void publish_update(UpdateServer &server, const PublishedUpdate &update,
                    Reply package_reply = Reply{});

} // namespace vx::testing
