// The memory the reading of a channel manifest takes, whatever the shape of the document: the
// peak of the bytes allocated on the reading thread, counted by this binary's own operator new
// (which counts only while a test asks it to, on that test's thread). A tree of the document
// would take ten to thirty times its text.
#include "patcher/manifest_updater.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

namespace {

struct HeapCount {
    std::int64_t live = 0;
    std::int64_t peak = 0;
};

thread_local HeapCount *t_heap_count = nullptr;

void count_allocated(void *block) {
    if (HeapCount *count = t_heap_count) {
        count->live += static_cast<std::int64_t>(malloc_usable_size(block));
        if (count->live > count->peak)
            count->peak = count->live;
    }
}

} // namespace

void *operator new(std::size_t size) {
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    count_allocated(block);
    return block;
}

void operator delete(void *block) noexcept {
    if (block != nullptr && t_heap_count != nullptr)
        t_heap_count->live -= static_cast<std::int64_t>(malloc_usable_size(block));
    std::free(block);
}

void operator delete(void *block, std::size_t) noexcept {
    operator delete(block);
}

using namespace vx::patcher;

namespace {

// The most bytes held at once on this thread while `work` ran, beyond what was held before.
template <class Work> std::int64_t peak_heap_bytes(Work &&work) {
    HeapCount count;
    t_heap_count = &count;
    work();
    t_heap_count = nullptr;
    return count.peak;
}

constexpr std::size_t kTextBytes = 2u << 20;

// `head`, then `item` (with a comma between) until the text is kTextBytes long, then `tail`.
std::string repeated(const std::string &head, const std::string &item, const std::string &tail) {
    std::string text = head;
    text.reserve(kTextBytes + item.size() + tail.size() + 1);
    while (text.size() < kTextBytes) {
        text += item;
        text += ',';
    }
    text.back() = ' ';
    return text + tail;
}

// The i-th name of four letters.
std::string short_name(std::size_t i) {
    std::string name(4, 'a');
    for (std::size_t k = 0; k < 4; ++k, i /= 52)
        name[k] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[i % 52];
    return name;
}

// `head`, then `item(i)` for i = 0, 1, ... with commas between until the text is kTextBytes long,
// then `tail`.
template <class Item>
std::string numbered(const std::string &head, const Item &item, const std::string &tail) {
    std::string text = head;
    text.reserve(kTextBytes + 64);
    for (std::size_t i = 0; text.size() < kTextBytes; ++i)
        text += item(i) + ",";
    text.back() = ' ';
    return text + tail;
}

} // namespace

TEST(ManifestMemory, HostileShapesAreRefusedWithoutHoldingTheirText) {
    const std::string no_list = "Updater manifest has no usable file list: `files`: ";
    const std::string empty_entry =
        no_list + "invalid length 0, expected struct UpdaterFileEntry with 4 elements";
    const std::int64_t length = static_cast<std::int64_t>(kTextBytes);
    const std::int64_t small = length / 16;
    // The parser's lexer keeps every character since the last string, number or literal for its
    // error messages: a run of brackets or blanks takes up to three times its length (with the
    // buffer's growth) while it is read, a string its token buffers besides. Entries that read
    // are kept until the first one that does not.
    const std::int64_t brackets = 4 * length, strings = 6 * length, entries = 4 * length;
    struct Case {
        const char *shape;
        std::string text;
        std::string message;
        std::int64_t bound;
    };
    const Case cases[] = {
        {"array of empty arrays", repeated(R"({"files":[)", "[]", "]}"), empty_entry, brackets},
        {"array of zeros", repeated(R"({"files":[)", "0", "]}"),
         no_list + "invalid type: integer `0`, expected struct UpdaterFileEntry", small},
        {"top level array of zeros", repeated("[", "0", "]"),
         "Updater manifest is not a JSON object", small},
        {"deep nesting", R"({"files":)" + std::string(kTextBytes, '[') + "]}",
         "Failed to parse updater manifest: recursion limit exceeded: more than 128 nested "
         "arrays or objects",
         small},
        {"arrays beside the lists", repeated(R"({"files":[[]],"notes":[)", "[[],{}]", "]}"),
         empty_entry, brackets},
        {"a huge string beside the lists",
         R"({"files":[[]],"notes":")" + std::string(kTextBytes, 'n') + "\"}", empty_entry, strings},
        {"entries that stop reading at the end",
         repeated(R"({"files":[)", R"({"name":"a"})", ",0]}"),
         no_list + "invalid type: integer `0`, expected struct UpdaterFileEntry", entries},
    };
    for (const auto &c : cases) {
        std::optional<std::expected<UpdaterManifest, PatchError>> read;
        auto peak = peak_heap_bytes([&] { read.emplace(parse_updater_manifest(c.text)); });
        ASSERT_FALSE(*read) << c.shape;
        EXPECT_EQ(read->error().code, PatchErrorCode::ManifestMismatch) << c.shape;
        EXPECT_EQ(read->error().message, c.message) << c.shape;
        EXPECT_LT(peak, c.bound) << c.shape << ": " << peak << " bytes at most held for "
                                 << c.text.size() << " bytes of text";
    }
}

// As the launcher reads them: of the further lists only the channel's own is kept.
TEST(ManifestMemory, ValidManifestsOfAnyShapeTakeASmallMultipleOfTheirText) {
    struct Case {
        const char *shape;
        std::string text;
        std::int64_t times; // the bound, in multiples of the text
    };
    // An entry is a slot of 32 bytes and its texts; a string passes through the parser's token
    // buffers.
    const Case cases[] = {
        {"unique tiny entries",
         numbered(R"({"files":[)",
                  [](std::size_t i) { return R"([")" + short_name(i) + R"(","u"])"; }, "]}"),
         4},
        {"one name over and over", repeated(R"({"files":[)", R"(["a","u"])", "]}"), 4},
        {"one huge name", R"({"files":[{"name":")" + std::string(kTextBytes, 'n') + "\"}]}", 6},
        {"lists of other channels",
         numbered(R"({"files":[],)",
                  [](std::size_t i) { return R"(")" + short_name(i) + R"(":[["a","u"]])"; }, "}"),
         4},
        {"blanks", R"({"files":[)" + std::string(kTextBytes, ' ') + "]}", 4},
    };
    for (const auto &c : cases) {
        std::optional<std::expected<UpdaterManifest, PatchError>> read;
        auto peak = peak_heap_bytes([&] {
            read.emplace(parse_updater_manifest(c.text, {.channel = "LIVE", .in_time = {}}));
        });
        ASSERT_TRUE(*read) << c.shape << ": " << read->error().message;
        EXPECT_LT(peak, c.times * static_cast<std::int64_t>(c.text.size()))
            << c.shape << ": " << peak << " bytes at most held for " << c.text.size()
            << " bytes of text";
    }
}
