// The journal of an update in progress, a file beside the installation folder written whole before
// each stage: it names the folders that update made and, once the new version is unpacked, what
// that version holds, so that a later start finishes exactly that update and touches nothing else.
#pragma once

#include "lib/record.h"

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vx::framework::updater {

// One entry of a folder tree: a folder, a file with the SHA-256 of its bytes, or a link with its
// target.
struct TreeEntry {
    std::string kind;   // "folder", "file" or "link"
    std::string digest; // a file's SHA-256 (lower-case hexadecimal); a link's target
    bool operator==(const TreeEntry &) const = default;
};

// What a folder holds, by "/"-separated name relative to it.
using Tree = std::map<std::string, TreeEntry>;

// Everything under `folder`, links not followed; anything but files, folders and links is an
// error naming it.
std::expected<Tree, std::string> describe_tree(const std::filesystem::path &folder);

// The first entry under `folder` that `tree` does not name as it is ("" when there is none), links
// not followed. With `whole`, an entry of `tree` missing from the folder counts too.
std::expected<std::string, std::string> first_difference(const std::filesystem::path &folder,
                                                         const Tree &tree, bool whole);

// The SHA-256 of a file's bytes, in lower-case hexadecimal.
std::expected<std::string, std::string> file_sha256(const std::filesystem::path &file);

inline constexpr std::string_view kStageUnpack = "unpack";
inline constexpr std::string_view kStageSwap = "swap";

struct Journal {
    // "unpack": the new version is being unpacked into `incoming`, nothing is swapped yet.
    // "swap": the verified package is unpacked whole into `incoming` (`files`), and the swap runs.
    std::string stage = {};
    std::string incoming = {}; // the folder beside the installation holding the new version
    std::string outgoing = {}; // swap: the folder that collects the replaced version
    std::string package = {};  // swap: the SHA-256 of the verified package
    bool copied = false;       // swap: the replaced version is whole in `outgoing`
    Tree files = {};           // swap: what the new version holds
};

// The journal in `file`: none when there is no such file, an error when it cannot be read.
std::expected<std::optional<Journal>, std::string> read_journal(const std::filesystem::path &file);

// Replaces the journal whole (a temporary file forced to disk, renamed over it, the folder
// synced).
std::expected<void, std::string> write_journal(const std::filesystem::path &file,
                                               const Journal &journal);

// Removes the journal (a missing one is no error) and syncs its folder.
std::expected<void, std::string> remove_journal(const std::filesystem::path &file);

} // namespace vx::framework::updater

template <> struct vx::record::Traits<vx::framework::updater::TreeEntry> {
    using T = vx::framework::updater::TreeEntry;
    static constexpr std::string_view name = "TreeEntry";
    static constexpr auto fields =
        std::make_tuple(field("kind", &T::kind), field("digest", &T::digest));
};

template <> struct vx::record::Traits<vx::framework::updater::Journal> {
    using T = vx::framework::updater::Journal;
    static constexpr std::string_view name = "Journal";
    static constexpr auto fields =
        std::make_tuple(field("stage", &T::stage), field("incoming", &T::incoming),
                        field("outgoing", &T::outgoing, vx::record::Missing::Default),
                        field("package", &T::package, vx::record::Missing::Default),
                        field("copied", &T::copied, vx::record::Missing::Default),
                        field("files", &T::files, vx::record::Missing::Default));
};
