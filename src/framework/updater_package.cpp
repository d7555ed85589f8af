// Secure unpacking with libarchive.
#include "framework/updater_package.h"

#include "framework/updater_install_list.h"
#include "lib/safe_path.h"
#include "lib/text.h"
#include "platform/os_error.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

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

// A failure of the writing side, with the system's reason where there is one ("Write failed: No
// space left on device (os error 28)").
std::string write_failure(archive *a) {
    int error = archive_errno(a);
    return error > 0 ? archive_text(a) + ": " + platform::os_error_text(error) : archive_text(a);
}

// Why an entry may not be unpacked, if it may not.
std::expected<void, std::string> check_entry(const std::string &name, archive_entry *entry) {
    if (!is_safe_relative_path(name) || name.find('\\') != std::string::npos ||
        name == kInstallListName)
        return std::unexpected(fmt::format("refused entry name {}", text::path_excerpt(name)));
    if (archive_entry_hardlink(entry) != nullptr)
        return std::unexpected(fmt::format("refused hard link {}", text::path_excerpt(name)));
    auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
        const char *target = archive_entry_symlink(entry);
        if (!link_stays_inside(name, target ? target : ""))
            return std::unexpected(
                fmt::format("refused link {} pointing outside", text::path_excerpt(name)));
    } else if (type != AE_IFREG && type != AE_IFDIR) {
        return std::unexpected(fmt::format("refused special file {}", text::path_excerpt(name)));
    }
    return {};
}

// Writes the current entry, whose header was checked, to `destination`. libarchive answers a
// failed write (a full disk) with a warning, so anything but success is an error here.
std::expected<void, std::string> write_entry(Archives &a, archive_entry *entry,
                                             const std::string &destination) {
    archive_entry_set_pathname(entry, destination.c_str());
    if (archive_write_header(a.out, entry) != ARCHIVE_OK)
        return std::unexpected(write_failure(a.out));
    if (archive_entry_filetype(entry) == AE_IFREG) {
        const void *block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int r = ARCHIVE_OK;
        while ((r = archive_read_data_block(a.in, &block, &size, &offset)) == ARCHIVE_OK)
            if (archive_write_data_block(a.out, block, size, offset) != ARCHIVE_OK)
                return std::unexpected(write_failure(a.out));
        if (r != ARCHIVE_EOF)
            return std::unexpected(archive_text(a.in));
    }
    if (archive_write_finish_entry(a.out) != ARCHIVE_OK)
        return std::unexpected(write_failure(a.out));
    return {};
}

// The entry's name and the folders above it.
void add_with_parents(std::set<std::string> &names, std::string name) {
    while (!name.empty() && names.insert(name).second) {
        auto slash = name.rfind('/');
        name.resize(slash == std::string::npos ? 0 : slash);
    }
}

} // namespace

std::expected<std::set<std::string>, std::string>
extract_package(const std::filesystem::path &archive_path, const std::filesystem::path &into) {
    Archives a;
    archive_read_support_filter_gzip(a.in);
    archive_read_support_format_tar(a.in);
    archive_write_disk_set_options(a.out, kExtractFlags);
    if (archive_read_open_filename(a.in, archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return std::unexpected(archive_text(a.in));

    std::set<std::string> names;
    while (true) {
        archive_entry *entry = nullptr;
        int r = archive_read_next_header(a.in, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN)
            return std::unexpected(archive_text(a.in));
        const char *raw = archive_entry_pathname(entry);
        std::string name = strip_dot_slash(raw ? raw : "");
        if (name.empty()) {
            if (archive_entry_filetype(entry) == AE_IFDIR)
                continue; // the package's own root
            return std::unexpected(std::string("an entry without a name"));
        }
        if (auto allowed = check_entry(name, entry); !allowed)
            return std::unexpected(allowed.error());
        // The names were checked above; joined to the resolved folder, libarchive's refusal of
        // absolute names would refuse them.
        if (auto written = write_entry(a, entry, (into / name).string()); !written)
            return std::unexpected(written.error());
        add_with_parents(names, name);
    }
    if (archive_write_close(a.out) != ARCHIVE_OK)
        return std::unexpected(write_failure(a.out));
    return names;
}

} // namespace vx::framework::updater
