// The reading side of the verification scan. A thread of its own goes through the manifest's
// files in order and, for each, looks at its metadata and, when the size is the expected one,
// reads its content in 64 KiB blocks into a ring of buffers that the scan hashes in turn. The scan
// still checks one file after another in manifest order and digests on its own thread; only the
// system calls and the copy out of the page cache move beside it, so a warm verification runs
// at the speed of the digest.
#pragma once

#include "patcher/manifest.h"
#include "platform/root_folder.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace vx::verifier {

// What the reader found for one file of the manifest.
struct FileOpening {
    enum class Kind {
        Unavailable, // no metadata: `error` says why (missing, leaves the folder, ...)
        SizeDiffers, // metadata with another size; nothing was read
        OpenFailed,  // the right size, but it cannot be opened: `error`
        Open,        // blocks follow until the end of the file or a read error
    };
    Kind kind = Kind::Unavailable;
    std::error_code error;
};

class ReadAhead {
public:
    // `root` is null when the installation folder cannot be opened (`root_error` then says why);
    // it must outlive this object, as must `manifest`. A file whose path is refused (it would
    // leave the folder) is Unavailable with platform::leaves_folder_error().
    ReadAhead(const platform::RootFolder *root, std::error_code root_error,
              const patcher::Manifest &manifest);
    // Stops the reader wherever it is and waits for it.
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // The next file, in manifest order. Every block of the previous file must have been taken.
    // None once the reader failed (out of memory): the caller checks the rest itself.
    std::optional<FileOpening> next_file();
    // The next block of the open file: valid until the next call of either function; an empty
    // span at the end of the file; the error of a failed read (the file then ends there).
    std::expected<std::span<const std::byte>, std::error_code> next_block();

private:
    struct Item {
        enum class Kind { File, Block, End, ReadError } kind;
        FileOpening opening{};
        int buffer = -1;
        std::size_t length = 0;
        std::error_code error{};
    };

    void run();
    void push(Item item);
    int take_free_buffer(); // -1 when stopping
    Item pop();
    void release_held();

    const platform::RootFolder *root_;
    std::error_code root_error_;
    const patcher::Manifest &manifest_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    std::vector<int> free_buffers_;
    bool stopping_ = false;
    bool failed_ = false;
    // What the reader waits for, apart: room among the entries, or a free buffer.
    bool reader_waits_for_room_ = false;
    bool reader_waits_for_buffer_ = false;
    bool scan_waits_ = false;

    std::unique_ptr<std::byte[]> storage_;
    int held_ = -1; // the buffer the scan is hashing
    std::thread thread_;
};

} // namespace vx::verifier
