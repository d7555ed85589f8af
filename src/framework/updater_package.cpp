// Secure unpacking with libarchive and the folder swap.
#include "framework/updater_package.h"

#include "lib/logging.h"
#include "lib/safe_path.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/self_update.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace vx::framework::updater {

namespace {

constexpr int kExtractFlags =
    ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;

std::string strip_dot_slash(std::string_view name) {
    while (name.starts_with("./"))
        name.remove_prefix(2);
    while (name.ends_with("/"))
        name.remove_suffix(1);
    return std::string(name == "." ? std::string_view() : name);
}

// A link's target, read from the folder of the link, must stay inside the package.
bool link_stays_inside(std::string_view entry, std::string_view target) {
    if (target.empty() || target.front() == '/')
        return false;
    long depth = 0;
    for (char c : entry)
        depth += c == '/';
    while (!target.empty()) {
        auto slash = target.find('/');
        auto part = target.substr(0, slash);
        if (part == "..") {
            if (--depth < 0)
                return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        if (slash == std::string_view::npos)
            break;
        target.remove_prefix(slash + 1);
    }
    return true;
}

struct Archives {
    archive *in = archive_read_new();
    archive *out = archive_write_disk_new();
    ~Archives() {
        archive_read_free(in);
        archive_write_free(out);
    }
};

std::string archive_text(archive *a) {
    const char *text = archive_error_string(a);
    return text ? text : "unknown archive error";
}

} // namespace

std::expected<void, std::string> extract_package(const std::filesystem::path &archive_path,
                                                 const std::filesystem::path &into) {
    Archives a;
    archive_read_support_filter_gzip(a.in);
    archive_read_support_format_tar(a.in);
    archive_write_disk_set_options(a.out, kExtractFlags);
    if (archive_read_open_filename(a.in, archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return std::unexpected(archive_text(a.in));

    while (true) {
        archive_entry *entry = nullptr;
        int r = archive_read_next_header(a.in, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN)
            return std::unexpected(archive_text(a.in));
        const char *raw = archive_entry_pathname(entry);
        std::string name = strip_dot_slash(raw ? raw : "");
        auto type = archive_entry_filetype(entry);
        if (name.empty()) {
            if (type == AE_IFDIR)
                continue; // the package's own root
            return std::unexpected(std::string("an entry without a name"));
        }
        if (!is_safe_relative_path(name) || name.find('\\') != std::string::npos)
            return std::unexpected(fmt::format("refused entry name {}", name));
        if (archive_entry_hardlink(entry) != nullptr)
            return std::unexpected(fmt::format("refused hard link {}", name));
        if (type == AE_IFLNK) {
            const char *target = archive_entry_symlink(entry);
            if (!link_stays_inside(name, target ? target : ""))
                return std::unexpected(fmt::format("refused link {} pointing outside", name));
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return std::unexpected(fmt::format("refused special file {}", name));
        }
        auto destination = (into / name).string();
        archive_entry_set_pathname(entry, destination.c_str());
        if (archive_write_header(a.out, entry) < ARCHIVE_WARN)
            return std::unexpected(archive_text(a.out));
        if (type == AE_IFREG) {
            const void *block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            while ((r = archive_read_data_block(a.in, &block, &size, &offset)) == ARCHIVE_OK)
                if (archive_write_data_block(a.out, block, size, offset) < ARCHIVE_WARN)
                    return std::unexpected(archive_text(a.out));
            if (r != ARCHIVE_EOF)
                return std::unexpected(archive_text(a.in));
        }
        if (archive_write_finish_entry(a.out) < ARCHIVE_WARN)
            return std::unexpected(archive_text(a.out));
    }
    if (archive_write_close(a.out) != ARCHIVE_OK)
        return std::unexpected(archive_text(a.out));
    return {};
}

std::expected<std::filesystem::path, std::string>
install_package(const std::filesystem::path &archive_path,
                const std::filesystem::path &executable) {
    auto folder = executable.parent_path();
    auto name = folder.filename();
    auto parent = folder.parent_path();
    if (name.empty() || parent == folder)
        return std::unexpected(fmt::format(
            "the launcher is not installed in a folder of its own: {}", folder.string()));

    // Folders left by an install that was cut off (the process died while unpacking).
    auto prefix = "." + name.string() + ".update-";
    std::error_code list_error;
    for (std::filesystem::directory_iterator it(parent, list_error), end; !list_error && it != end;
         it.increment(list_error)) {
        if (it->path().filename().string().starts_with(prefix)) {
            std::error_code ec;
            std::filesystem::remove_all(it->path(), ec);
        }
    }
    auto pattern = (parent / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::unexpected(fmt::format("cannot write beside the installation folder {}: {}",
                                           folder.string(), platform::os_error_text(errno)));
    std::filesystem::path staging = pattern;
    bool swapped = false;
    struct Cleanup {
        const std::filesystem::path &path;
        const bool &keep;
        ~Cleanup() {
            std::error_code ec;
            if (!keep)
                std::filesystem::remove_all(path, ec);
        }
    } cleanup{staging, swapped};

    // libarchive refuses to write through any link on the way, the folders above included.
    std::error_code canonical_error;
    auto target = std::filesystem::canonical(staging, canonical_error);
    if (canonical_error)
        return std::unexpected(fmt::format("cannot resolve {}: {}", staging.string(),
                                           platform::os_error_text(canonical_error)));
    if (auto unpacked = extract_package(archive_path, target); !unpacked)
        return std::unexpected("cannot unpack the package: " + unpacked.error());
    auto fresh_executable = staging / executable.filename();
    struct stat st {};
    if (::lstat(fresh_executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_mode & S_IXUSR) == 0)
        return std::unexpected(fmt::format("the package holds no launcher executable named {}",
                                           executable.filename().string()));
    struct stat folder_st {};
    if (::stat(folder.c_str(), &folder_st) == 0)
        ::chmod(staging.c_str(), folder_st.st_mode & 07777);

    platform::sync_tree(staging);
    if (auto exchanged = platform::exchange_folders(staging, folder); !exchanged)
        return std::unexpected(fmt::format("cannot swap the installation folder {}: {}",
                                           folder.string(), exchanged.error()));
    swapped = true;

    // The staging name now holds the replaced installation: keep it as the rollback copy.
    auto logger = log::get("vx_framework::updater");
    auto rollback = parent / (name.string() + ".old");
    std::error_code ec;
    std::filesystem::remove_all(rollback, ec);
    std::filesystem::rename(staging, rollback, ec);
    if (ec)
        logger->warn("the replaced installation stays at {}: {}", staging.string(),
                     platform::os_error_text(ec));
    platform::sync_folder(parent);
    logger->info("installed the update into {}; the replaced version is in {}", folder.string(),
                 rollback.string());
    return folder / executable.filename();
}

} // namespace vx::framework::updater
