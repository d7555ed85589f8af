// The compact store of channel manifest entries.
#include "patcher/manifest_entries.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace vx::patcher {

namespace {

// Packs an entry's three texts side by side into a block and describes them with a slot of fixed
// size. Blocks and slot chunks are added but never regrown, so stored texts keep their addresses.
// Reading cuts the run apart by the three sizes, and rewind() drops what came after a mark, which
// must be from this store and no later than its present state.
std::uint32_t text_size(std::string_view text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("a text of a manifest entry is longer than 4 GiB");
    return static_cast<std::uint32_t>(text.size());
}

} // namespace

UpdaterFileEntryView UpdaterEntryStore::operator[](std::size_t index) const {
    const Slot &slot = chunks_[index / kSlotsPerChunk][index % kSlotsPerChunk];
    const char *text = slot.text;
    return {{text, slot.name_size},
            {text + slot.name_size, slot.url_size},
            slot.size,
            {text + slot.name_size + slot.url_size, slot.md5_size}};
}

char *UpdaterEntryStore::reserve_text(std::size_t bytes) {
    if (bytes == 0)
        return nullptr;
    if (bytes >= kBlockBytes) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
        return blocks_.back().get();
    }
    // A run is never split: with 60,000 of 65,536 bytes taken, a request for 6,000 opens a new
    // block and the last 5,536 bytes stay unused.
    if (current_ == kNoBlock || used_ + bytes > kBlockBytes) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
        current_ = blocks_.size() - 1;
        used_ = 0;
    }
    char *at = blocks_[current_].get() + used_;
    used_ += bytes;
    return at;
}

void UpdaterEntryStore::push_back(std::string_view name, std::string_view url, std::uint64_t size,
                                  std::string_view md5) {
    Slot slot{nullptr, text_size(name), text_size(url), text_size(md5), size};
    // The count rises only at the end, so if an allocation below throws, the entry does not exist
    // and the spare chunk serves the next call.
    if (count_ == chunks_.size() * kSlotsPerChunk)
        chunks_.push_back(std::make_unique_for_overwrite<Slot[]>(kSlotsPerChunk));
    char *text = reserve_text(name.size() + url.size() + md5.size());
    if (text != nullptr) {
        std::memcpy(text, name.data(), name.size());
        std::memcpy(text + name.size(), url.data(), url.size());
        std::memcpy(text + name.size() + url.size(), md5.data(), md5.size());
    }
    slot.text = text;
    chunks_[count_ / kSlotsPerChunk][count_ % kSlotsPerChunk] = slot;
    ++count_;
}

void UpdaterEntryStore::rewind(const Mark &mark) {
    count_ = mark.count;
    // Rounds up to whole chunks: 4096 entries need one, 4097 need two, none need none.
    chunks_.resize((count_ + kSlotsPerChunk - 1) / kSlotsPerChunk);
    blocks_.resize(mark.blocks);
    current_ = mark.current;
    used_ = mark.used;
}

} // namespace vx::patcher
