// The entries of a channel manifest's file lists, held compactly: their texts side by side in a
// few large blocks and one small slot per entry, so that a manifest of millions of tiny entries
// costs a small multiple of its own text rather than a few strings and a record for each entry.
#pragma once

#include "lib/record.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::patcher {

// One file of a channel manifest.
struct UpdaterFileEntry {
    std::string name;
    std::string url;
    std::uint64_t size = 0;
    std::string md5;
    bool operator==(const UpdaterFileEntry &) const = default;
};

// An entry as an UpdaterEntryStore holds it; the texts live as long as the store.
struct UpdaterFileEntryView {
    std::string_view name;
    std::string_view url;
    std::uint64_t size = 0;
    std::string_view md5;
    bool operator==(const UpdaterFileEntry &entry) const {
        return name == entry.name && url == entry.url && size == entry.size && md5 == entry.md5;
    }
    UpdaterFileEntry copy() const {
        return {std::string(name), std::string(url), size, std::string(md5)};
    }
};

// Entries in the order they were added; an entry's texts never move once added.
class UpdaterEntryStore {
public:
    // Where the store stands, to go back to with rewind().
    struct Mark {
        std::size_t count = 0;
        std::size_t blocks = 0;
        std::size_t current = SIZE_MAX;
        std::size_t used = 0;
    };

    UpdaterEntryStore() = default;
    UpdaterEntryStore(UpdaterEntryStore &&) = default;
    UpdaterEntryStore &operator=(UpdaterEntryStore &&) = default;

    std::size_t size() const { return count_; }
    UpdaterFileEntryView operator[](std::size_t index) const;

    // Each text is at most 4 GiB long (std::length_error otherwise).
    void push_back(std::string_view name, std::string_view url, std::uint64_t size,
                   std::string_view md5);

    Mark mark() const { return {count_, blocks_.size(), current_, used_}; }
    // Drops every entry added since `mark` and the storage they took.
    void rewind(const Mark &mark);

private:
    struct Slot {
        const char *text; // name, url and md5 side by side
        std::uint32_t name_size;
        std::uint32_t url_size;
        std::uint32_t md5_size;
        std::uint64_t size;
    };
    static constexpr std::size_t kSlotsPerChunk = 4096;
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    char *reserve_text(std::size_t bytes);

    std::vector<std::unique_ptr<Slot[]>> chunks_;
    // Blocks of text in the order they were made. Texts of a block's size or more get a block of
    // their own and leave the current one, the block small texts are added to, as it is.
    std::vector<std::unique_ptr<char[]>> blocks_;
    static constexpr std::size_t kNoBlock = SIZE_MAX;
    std::size_t current_ = kNoBlock; // index of the current block
    std::size_t used_ = 0;           // bytes taken of the current block
    std::size_t count_ = 0;
};

// A run of entries of a store: one list of a manifest.
struct UpdaterEntryRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
    bool empty() const { return begin == end; }
    bool operator==(const UpdaterEntryRange &) const = default;
};

} // namespace vx::patcher

template <> struct vx::record::Traits<vx::patcher::UpdaterFileEntry> {
    using T = vx::patcher::UpdaterFileEntry;
    static constexpr std::string_view name = "UpdaterFileEntry";
    static constexpr auto fields = std::make_tuple(
        field("name", &T::name), field("url", &T::url, Missing::Default),
        field("size", &T::size, Missing::Default), field("md5", &T::md5, Missing::Default));
};
