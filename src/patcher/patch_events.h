// The patch events, each declared with its payload, and the payload of the self-update's
// download progress.
#pragma once

#include "lib/event.h"
#include "lib/record.h"
#include "patcher/patch_error.h"

#include <cstdint>
#include <string>

namespace vx::patcher {

// patch:progress
struct PatchProgress {
    // Finished bytes plus those still in flight, as report_download_progress adds them up.
    std::uint64_t bytes_downloaded = 0;
    std::uint64_t total_bytes = 0;
    // Whole bytes per second, averaged since the start of the run rather than over the last
    // interval; 0 until more than half a second has passed.
    std::uint64_t speed_bps = 0;
    // Also 0 while the speed is 0, so a zero here can mean "not known yet" as well as "nothing
    // left".
    double eta_seconds = 0.0;
    // Empty when no file has been set or when the tracker's name was locked at the moment of the
    // report.
    std::string current_file;
    // Read just after the byte counters and not together with them, so during a download it can be
    // slightly ahead of `bytes_downloaded`.
    std::uint64_t chunks_complete = 0;
    std::uint64_t chunks_total = 0;
    bool operator==(const PatchProgress &) const = default;
};
// Binds the event's name to its payload type, so emit_patch_progress passes this constant instead
// of repeating the string.
inline constexpr Event<PatchProgress> kPatchProgressEvent{"patch:progress"};

// patch:paused
struct PatchPaused {
    std::uint64_t bytes_downloaded = 0;
    std::uint64_t total_bytes = 0;
};
inline constexpr Event<PatchPaused> kPatchPausedEvent{"patch:paused"};

// patch:complete
struct PatchComplete {
    std::string channel;
    std::string version;
    std::uint64_t files_patched = 0;
    double duration = 0.0; // seconds
};
inline constexpr Event<PatchComplete> kPatchCompleteEvent{"patch:complete"};

// patch:error: the run's error record.
inline constexpr Event<PatchError> kPatchErrorEvent{"patch:error"};

// patch:locked-file: the detail of one FILE_LOCKED record ("Path: ..."), or empty text.
struct LockedFile {
    // Copied from the record's detail by locked_file_from, so it is text to show and not
    // necessarily a path that can be opened.
    std::string path;
};
inline constexpr Event<LockedFile> kPatchLockedFileEvent{"patch:locked-file"};

// The payload announcing one file that could not be removed.
LockedFile locked_file_from(const PatchError &error);

// update:download-progress
struct UpdateProgress {
    std::uint64_t bytes_downloaded = 0;
    std::uint64_t total_bytes = 0;
    // On a scale of 0 to 100, not 0 to 1.
    double percent = 0.0;
};

// The self-update's progress for the bytes received so far and the announced length (0: none).
UpdateProgress make_update_progress(std::uint64_t bytes_downloaded, std::uint64_t total_bytes);

} // namespace vx::patcher

// The JSON keys are written out by hand in camel case, apart from the member names: renaming a
// member leaves the payload as it is, while changing a key changes what receivers must read.
template <> struct vx::record::Traits<vx::patcher::PatchProgress> {
    using T = vx::patcher::PatchProgress;
    static constexpr std::string_view name = "PatchProgress";
    static constexpr auto fields = std::make_tuple(
        field("bytesDownloaded", &T::bytes_downloaded), field("totalBytes", &T::total_bytes),
        field("speedBps", &T::speed_bps), field("etaSeconds", &T::eta_seconds),
        field("currentFile", &T::current_file), field("chunksComplete", &T::chunks_complete),
        field("chunksTotal", &T::chunks_total));
};

// Uses the same two keys as PatchProgress, so a receiver can read the byte counts of both payloads
// alike.
template <> struct vx::record::Traits<vx::patcher::PatchPaused> {
    using T = vx::patcher::PatchPaused;
    static constexpr std::string_view name = "PatchPaused";
    static constexpr auto fields = std::make_tuple(field("bytesDownloaded", &T::bytes_downloaded),
                                                   field("totalBytes", &T::total_bytes));
};

// The `duration` key does not carry its unit, so receivers have to know that it is in seconds.
template <> struct vx::record::Traits<vx::patcher::PatchComplete> {
    using T = vx::patcher::PatchComplete;
    static constexpr std::string_view name = "PatchComplete";
    static constexpr auto fields =
        std::make_tuple(field("channel", &T::channel), field("version", &T::version),
                        field("filesPatched", &T::files_patched), field("duration", &T::duration));
};

template <> struct vx::record::Traits<vx::patcher::LockedFile> {
    using T = vx::patcher::LockedFile;
    static constexpr std::string_view name = "LockedFile";
    static constexpr auto fields = std::make_tuple(field("path", &T::path));
};

template <> struct vx::record::Traits<vx::patcher::UpdateProgress> {
    using T = vx::patcher::UpdateProgress;
    static constexpr std::string_view name = "UpdateProgress";
    static constexpr auto fields =
        std::make_tuple(field("bytesDownloaded", &T::bytes_downloaded),
                        field("totalBytes", &T::total_bytes), field("percent", &T::percent));
};
