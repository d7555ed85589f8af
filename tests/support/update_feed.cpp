// Keys, signatures, packages and the feed for the self-update tests.
#include "tests/support/update_feed.h"

#include "platform/process.h"
#include "tests/support/temp_dir.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>

namespace vx::testing {

namespace {

// Blocks until the tool has exited. A failed start, a failed wait and a non-zero exit code all
// throw, so callers may read the output files straight afterwards.
void run_minisign(std::vector<std::string> args) {
    auto child = platform::start_process({"/usr/bin/minisign", std::move(args), "/", {}});
    if (!child)
        throw std::runtime_error("cannot start minisign: " + child.error().text);
    auto status = child->wait();
    if (!status || status->code != 0)
        throw std::runtime_error("minisign failed");
}

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Three bytes form a 24-bit number that is read as four 6-bit digits from the top: "Man" gives
    // 19, 22, 5, 46, so "TWFu". Writing the test as i + 2 < size keeps it right for inputs under
    // two bytes, where size - 2 would wrap around.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += kAlphabet[(v >> s) & 63];
    }
    // One or two bytes are left over. The missing low bits count as zero and "=" fills the group
    // to four characters: "M" becomes "TQ==" and "Ma" becomes "TWE=".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace

// Encodes the whole file, its comment line included, and not just the key line.
std::string MinisignKeys::public_base64() const {
    return base64(read_file(public_file));
}

MinisignKeys make_minisign_keys(const std::filesystem::path &dir) {
    std::filesystem::create_directories(dir);
    MinisignKeys keys{dir / "update.pub", dir / "update.key"};
    // -W makes the key without a password, so no prompt can hang the test, and -f replaces a pair
    // that an earlier call left in the same folder.
    run_minisign(
        {"-G", "-W", "-f", "-p", keys.public_file.string(), "-s", keys.secret_file.string()});
    return keys;
}

std::string minisign_sign(const MinisignKeys &keys, const std::filesystem::path &file,
                          const std::string &trusted_comment, bool legacy) {
    // += appends to the file name itself, whereas / would start a new path component: a.tar.gz is
    // signed into a.tar.gz.minisig beside it.
    auto sig = file;
    sig += ".minisig";
    std::vector<std::string> args{"-S",         "-s",          keys.secret_file.string(),
                                  "-m",         file.string(), "-x",
                                  sig.string(), "-t",          trusted_comment};
    if (legacy)
        args.insert(args.begin() + 1, "-l");
    run_minisign(std::move(args));
    return read_file(sig);
}

std::string tar_gz(const std::vector<TarEntry> &entries) {
    std::string out;
    archive *a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    // libarchive hands each finished block of output to this callback, which appends it to `out`
    // through the client data pointer. Returning the full length tells it that the whole block was
    // taken.
    archive_write_open(
        a, &out, nullptr,
        [](archive *, void *data, const void *buffer, size_t length) -> la_ssize_t {
            static_cast<std::string *>(data)->append(static_cast<const char *>(buffer), length);
            return static_cast<la_ssize_t>(length);
        },
        nullptr);
    for (const auto &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_perm(entry, e.mode);
        switch (e.kind) {
        case TarEntry::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size has to be known before the header is written, because tar stores it there
            // and the body that follows is held to it.
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.body.size()));
            break;
        case TarEntry::Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case TarEntry::Kind::Link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.target.c_str());
            break;
        // A hard link is a regular entry that names another entry and carries no bytes of its own,
        // so neither a size nor a body is written for it.
        case TarEntry::Kind::HardLink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.target.c_str());
            break;
        case TarEntry::Kind::Fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        archive_write_header(a, entry);
        if (e.kind == TarEntry::Kind::File && !e.body.empty())
            archive_write_data(a, e.body.data(), e.body.size());
        archive_entry_free(entry);
    }
    // Closing writes the end of the tar and the gzip trailer through the callback, so `out` is
    // complete only after this call.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

std::string incompressible_bytes(std::size_t size) {
    std::string out(size, '\0');
    // A xorshift generator with a fixed start gives the same bytes on every run. The start must
    // not be zero, since shifts and xors would then yield zeros for ever.
    std::uint32_t x = 2463534242u;
    for (auto &c : out) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    return out;
}

std::string tar_gz_of_folder(const std::filesystem::path &folder) {
    std::vector<std::filesystem::path> paths;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
        paths.push_back(entry.path());
    // Sorting makes the entry order repeatable and puts a folder ahead of its contents, as a path
    // sorts before the longer paths that begin with it.
    std::sort(paths.begin(), paths.end());
    std::vector<TarEntry> entries;
    for (const auto &path : paths) {
        TarEntry e;
        e.name = path.lexically_relative(folder).generic_string();
        // lstat describes a link itself, where stat would describe its target and the link would
        // be packed as a file or folder.
        struct stat st {};
        ::lstat(path.c_str(), &st);
        e.mode = st.st_mode & 07777;
        if (S_ISLNK(st.st_mode)) {
            e.kind = TarEntry::Kind::Link;
            e.target = std::filesystem::read_symlink(path).string();
        } else if (S_ISDIR(st.st_mode)) {
            e.kind = TarEntry::Kind::Folder;
        } else {
            e.body = read_file(path);
        }
        entries.push_back(std::move(e));
    }
    return tar_gz(entries);
}

void write_installed_list(const std::filesystem::path &folder,
                          const std::vector<std::string> &names) {
    write_file(folder / ".vx-installed-files.json", to_pretty(Json{{"files", names}}));
}

std::string feed_endpoint(const UpdateServer &server) {
    // The double braces are literal text in the result; nothing here fills them in.
    return server.url(kFeedPath) + "?current={{current_version}}";
}

std::string package_path(const std::string &version) {
    return "/packages/vx-launcher-" + version + ".tar.gz";
}

void publish_update(UpdateServer &server, const PublishedUpdate &update, Reply package_reply) {
    Json answer = Json::object();
    answer["version"] = update.version;
    answer["notes"] = update.notes ? Json(*update.notes) : Json(nullptr);
    answer["pubDate"] = "2025-01-01T00:00:00Z";
    answer["url"] = server.url(package_path(update.version));
    answer["size"] = update.package.size();
    answer["signature"] = update.signature;
    // Extra keys go in last, so they can replace the ones above: an extra `size` of 1 is announced
    // in place of the package's real size.
    for (const auto &[key, value] : update.extra.items())
        answer[key] = value;
    server.on(std::string(kFeedPath), Reply::json(answer));
    // Whatever body the caller put in `package_reply` is replaced; its other settings, such as
    // status, gate or piece size, stay in force.
    package_reply.body = update.package;
    server.on(package_path(update.version), std::move(package_reply));
}

} // namespace vx::testing
