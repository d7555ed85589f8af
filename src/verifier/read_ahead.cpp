// The verification's reader thread and its hand-over to the scan.
#include "verifier/read_ahead.h"

#include "lib/safe_path.h"

namespace vx::verifier {

namespace {

// 64 KiB blocks hash fastest here (larger reads were slower: the copy leaves the processor's
// cache before the digest reaches it). Sixty-four of them keep the reader 4 MiB ahead at most;
// each side wakes the other only once half of them are free or filled, so a wake-up that waits
// for a processor on a busy machine (sixteen buffers lost a third of the speed at a load of ten
// on eight cores) still finds work queued.
constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr int kBuffers = 64;
// File and end entries waiting at most (many missing or small files in a row).
constexpr std::size_t kMaxItems = 256;

} // namespace

ReadAhead::ReadAhead(const platform::RootFolder *root, std::error_code root_error,
                     const patcher::Manifest &manifest)
    : root_(root), root_error_(root_error), manifest_(manifest),
      storage_(new std::byte[kBlockBytes * kBuffers]) {
    for (int i = kBuffers - 1; i >= 0; --i)
        free_buffers_.push_back(i);
    thread_ = std::thread([this] { run(); });
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ReadAhead::push(Item item) {
    std::unique_lock lock(mutex_);
    while (!stopping_ && items_.size() >= kMaxItems) {
        reader_waits_for_room_ = true;
        changed_.wait(lock);
    }
    reader_waits_for_room_ = false;
    if (stopping_)
        return;
    items_.push_back(item);
    if (scan_waits_) {
        lock.unlock();
        changed_.notify_all();
    }
}

int ReadAhead::take_free_buffer() {
    std::unique_lock lock(mutex_);
    while (!stopping_ && free_buffers_.empty()) {
        reader_waits_for_buffer_ = true;
        changed_.wait(lock);
    }
    reader_waits_for_buffer_ = false;
    if (stopping_)
        return -1;
    int buffer = free_buffers_.back();
    free_buffers_.pop_back();
    return buffer;
}

void ReadAhead::run() {
    try {
        for (const auto &entry : manifest_.files) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
            }
            FileOpening opening;
            std::optional<platform::ReadOnlyFile> file;
            auto relative = install_relative_path(entry.path);
            if (!relative) {
                opening.error = platform::leaves_folder_error();
            } else if (!root_) {
                opening.error = root_error_;
            } else if (auto metadata = root_->metadata(*relative); !metadata) {
                opening.error = metadata.error();
            } else if (metadata->size != entry.size) {
                opening.kind = FileOpening::Kind::SizeDiffers;
            } else if (auto opened = root_->open_read(*relative); !opened) {
                opening.kind = FileOpening::Kind::OpenFailed;
                opening.error = opened.error();
            } else {
                opening.kind = FileOpening::Kind::Open;
                file.emplace(std::move(*opened));
            }
            push({Item::Kind::File, opening});
            if (!file)
                continue;
            for (;;) {
                int buffer = take_free_buffer();
                if (buffer < 0)
                    return;
                std::span<std::byte> block(storage_.get() + buffer * kBlockBytes, kBlockBytes);
                auto n = file->read(block);
                if (!n || *n == 0) {
                    {
                        std::lock_guard lock(mutex_);
                        free_buffers_.push_back(buffer);
                    }
                    push(n ? Item{Item::Kind::End}
                           : Item{Item::Kind::ReadError, {}, -1, 0, n.error()});
                    break;
                }
                push({Item::Kind::Block, {}, buffer, *n});
            }
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        failed_ = true;
    }
    changed_.notify_all();
}

ReadAhead::Item ReadAhead::pop() {
    std::unique_lock lock(mutex_);
    while (items_.empty() && !failed_) {
        scan_waits_ = true;
        changed_.wait(lock);
    }
    scan_waits_ = false;
    if (items_.empty())
        return {
            Item::Kind::ReadError, {}, -1, 0, std::make_error_code(std::errc::not_enough_memory)};
    Item item = items_.front();
    items_.pop_front();
    // A reader that waits for a buffer is left asleep here: waking it for every block taken
    // cost a system call per block, about a twentieth of a SHA-256 scan.
    if (reader_waits_for_room_ && items_.size() < kMaxItems / 2) {
        lock.unlock();
        changed_.notify_all();
    }
    return item;
}

void ReadAhead::release_held() {
    if (held_ < 0)
        return;
    std::unique_lock lock(mutex_);
    free_buffers_.push_back(held_);
    held_ = -1;
    // Woken only once half the buffers are free again, so the two threads do not hand every
    // block over with a wake-up each.
    if (reader_waits_for_buffer_ && free_buffers_.size() >= kBuffers / 2) {
        lock.unlock();
        changed_.notify_all();
    }
}

std::optional<FileOpening> ReadAhead::next_file() {
    release_held();
    {
        std::lock_guard lock(mutex_);
        if (failed_ && items_.empty())
            return std::nullopt;
    }
    Item item = pop();
    if (item.kind != Item::Kind::File)
        return std::nullopt;
    return item.opening;
}

std::expected<std::span<const std::byte>, std::error_code> ReadAhead::next_block() {
    release_held();
    Item item = pop();
    switch (item.kind) {
    case Item::Kind::Block:
        held_ = item.buffer;
        return std::span<const std::byte>(storage_.get() + item.buffer * kBlockBytes, item.length);
    case Item::Kind::End:
        return std::span<const std::byte>();
    default:
        return std::unexpected(item.error);
    }
}

} // namespace vx::verifier
