// Describing folder trees by their files' digests, and reading and writing the update's journal.
#include "framework/updater_journal.h"

#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/os_error.h"

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <fstream>
#include <vector>

namespace vx::framework::updater {

namespace {

// A journal names every entry of a launcher's folder once; anything larger is not one.
constexpr std::uintmax_t kMaxJournalBytes = 64ull << 20;

// Classifies by symlink_status, so a link is described as a link whatever it points to. Folders
// get an empty digest: two folders compare equal here, and their contents are compared through
// their own entries.
std::expected<TreeEntry, std::string> entry_at(const std::filesystem::path &path) {
    std::error_code ec;
    auto status = std::filesystem::symlink_status(path, ec);
    if (ec)
        return std::unexpected(
            fmt::format("cannot read {}: {}", path.string(), platform::os_error_text(ec)));
    switch (status.type()) {
    case std::filesystem::file_type::directory:
        return TreeEntry{"folder", ""};
    case std::filesystem::file_type::regular: {
        auto digest = file_sha256(path);
        if (!digest)
            return std::unexpected(digest.error());
        return TreeEntry{"file", *digest};
    }
    case std::filesystem::file_type::symlink: {
        // The target is kept as the link stores it, not resolved, so a link pointed elsewhere
        // differs even when both targets hold the same bytes.
        auto target = std::filesystem::read_symlink(path, ec);
        if (ec)
            return std::unexpected(
                fmt::format("cannot read {}: {}", path.string(), platform::os_error_text(ec)));
        return TreeEntry{"link", target.string()};
    }
    default:
        return std::unexpected(fmt::format("{} is not a file, a folder or a link", path.string()));
    }
}

// Calls `visit(name, path)` for every entry under `folder`, links not followed; `visit` answers
// false to stop.
template <class Visit>
std::expected<void, std::string> walk(const std::filesystem::path &folder, Visit &&visit) {
    // A stop asked for by `visit` returns success, just like a complete walk. Callers therefore
    // keep their own variable (`error`, `differs`) to tell the two apart; only a failure to read
    // the folder is reported from here.
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        auto name = it->path().lexically_relative(folder).generic_string();
        if (!visit(name, it->path()))
            return {};
    }
    if (ec)
        return std::unexpected(
            fmt::format("cannot read {}: {}", folder.string(), platform::os_error_text(ec)));
    return {};
}

} // namespace

std::expected<std::string, std::string> file_sha256(const std::filesystem::path &file) {
    // sodium_init answers 1 when the library is already initialised, so only a negative value is a
    // failure and repeated calls do no harm.
    if (sodium_init() < 0)
        return std::unexpected(std::string("libsodium cannot be initialised"));
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::unexpected(
            fmt::format("cannot read {}: {}", file.string(), platform::os_error_text(errno)));
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<char> buffer(1 << 16);
    // The last read comes up short and sets the fail bit, yet its bytes still count, hence gcount
    // rather than the buffer's size. A file of 100000 bytes is hashed as 65536 and then 34464; an
    // empty one passes through once with 0.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char *>(buffer.data()),
                                  static_cast<unsigned long long>(in.gcount()));
    }
    // Reaching the end also sets the fail bit, so only the bad bit tells a read error from a
    // normal finish.
    if (in.bad())
        return std::unexpected(fmt::format("cannot read {}", file.string()));
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    // sodium_bin2hex writes a closing NUL and needs room for it: 32 bytes take 65 characters, and
    // pop_back leaves the 64 digits.
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

std::expected<Tree, std::string> describe_tree(const std::filesystem::path &folder) {
    Tree tree;
    std::string error;
    // The callback can only answer true or false, so the reason for a stop is carried out in
    // `error`. One entry that cannot be described fails the whole tree; no partial tree is
    // returned.
    auto walked = walk(folder, [&](const std::string &name, const std::filesystem::path &path) {
        auto entry = entry_at(path);
        if (!entry) {
            error = entry.error();
            return false;
        }
        tree.emplace(name, std::move(*entry));
        return true;
    });
    if (!walked)
        return std::unexpected(walked.error());
    if (!error.empty())
        return std::unexpected(error);
    return tree;
}

// With `whole` false a folder that holds only part of `tree` passes, provided each entry present
// matches.
std::expected<std::string, std::string> first_difference(const std::filesystem::path &folder,
                                                         const Tree &tree, bool whole) {
    std::string differs;
    std::size_t seen = 0;
    auto walked = walk(folder, [&](const std::string &name, const std::filesystem::path &path) {
        auto expected = tree.find(name);
        // An entry the tree does not name gets an empty placeholder, so no file is hashed for it.
        // The test below checks for `end()` first, which keeps `expected->second` from being read
        // through an end iterator. An entry that cannot be read counts as a difference, not as an
        // error.
        auto entry =
            expected == tree.end() ? std::expected<TreeEntry, std::string>{} : entry_at(path);
        if (expected == tree.end() || !entry || *entry != expected->second) {
            differs = name;
            return false;
        }
        ++seen;
        return true;
    });
    if (!walked)
        return std::unexpected(walked.error());
    // Each matching entry was counted once, so equal counts mean nothing is missing. With 5 names
    // in the tree and 4 seen, the loop looks for the first name, in the map's order, that is not
    // there.
    if (differs.empty() && whole && seen != tree.size())
        for (const auto &[name, entry] : tree) {
            std::error_code ec;
            if (std::filesystem::symlink_status(folder / name, ec).type() ==
                std::filesystem::file_type::not_found)
                return name;
        }
    return differs;
}

std::expected<std::optional<Journal>, std::string> read_journal(const std::filesystem::path &file) {
    std::error_code ec;
    auto status = std::filesystem::symlink_status(file, ec);
    // The normal state with no update under way, so it is answered as an empty optional and not as
    // an error.
    if (status.type() == std::filesystem::file_type::not_found)
        return std::nullopt;
    // Also turns away a link or a folder under the journal's name, since the status is that of the
    // entry itself.
    if (status.type() != std::filesystem::file_type::regular)
        return std::unexpected(std::string("it is not a file"));
    // Checked before the read, so an oversized file is not loaded into memory. A failure to get
    // the size is passed over here and left to the read below.
    if (auto size = std::filesystem::file_size(file, ec); !ec && size > kMaxJournalBytes)
        return std::unexpected(fmt::format("it is larger than {} bytes", kMaxJournalBytes));
    auto text = platform::read_whole_file(file, platform::LastLink::Refuse);
    if (!text)
        return std::unexpected(text.error().message);
    auto journal = record::from_text<Journal>(*text);
    if (!journal)
        return std::unexpected(journal.error());
    return std::optional<Journal>(std::move(*journal));
}

std::expected<void, std::string> write_journal(const std::filesystem::path &file,
                                               const Journal &journal) {
    if (auto written = platform::write_file_atomic(file, record::to_compact_text(journal));
        !written)
        return std::unexpected(fmt::format("cannot write {}: {}", file.string(), written.error()));
    // The rename lives in the folder, so the folder is synced before returning: the caller goes on
    // to the stage the journal announces, and the record should be on disk by then.
    platform::sync_folder(file.parent_path());
    return {};
}

std::expected<void, std::string> remove_journal(const std::filesystem::path &file) {
    std::error_code ec;
    // Removing a missing file leaves `ec` clear, so a second call succeeds.
    std::filesystem::remove(file, ec);
    if (ec)
        return std::unexpected(
            fmt::format("cannot remove {}: {}", file.string(), platform::os_error_text(ec)));
    // Without this a power cut could bring the journal back, and a later start would take a
    // finished update for one cut off.
    platform::sync_folder(file.parent_path());
    return {};
}

} // namespace vx::framework::updater
