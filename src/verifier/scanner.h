// The verification scan: checks each file an installed manifest lists against the disk, in
// manifest order, telling the page how far it got and which files are bad, and returns the
// report. It only reads.
#pragma once

#include "lib/app_handle.h"
#include "lib/event.h"
#include "lib/record.h"
#include "patcher/manifest.h"
#include "verifier/verify_report.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vx::verifier {

// verify:progress
struct VerifyProgress {
    std::uint64_t files_checked = 0;
    std::uint64_t total_files = 0;
    std::string current_file;
    double percent_complete = 0.0;
};
inline constexpr Event<VerifyProgress> kVerifyProgressEvent{"verify:progress"};

enum class InvalidFileReason { Missing, Corrupt, SizeMismatch };

// verify:file-invalid
struct InvalidFile {
    std::string path;
    InvalidFileReason reason = InvalidFileReason::Missing;
};
inline constexpr Event<InvalidFile> kVerifyFileInvalidEvent{"verify:file-invalid"};

// Reads `cancel_flag` before each entry and stops there once it is set; the report then counts
// the entries checked so far while `totalFiles` keeps the manifest's count. Cannot fail.
VerifyReport verify_install_files(const patcher::Manifest &manifest,
                                  const std::filesystem::path &install_dir,
                                  const std::atomic<bool> &cancel_flag, const AppHandle &app);

} // namespace vx::verifier

template <> struct vx::record::Codec<vx::verifier::InvalidFileReason> {
    static constexpr std::array<std::string_view, 3> texts{"missing", "corrupt", "size-mismatch"};
    static std::expected<vx::verifier::InvalidFileReason, std::string> read(const Json &value) {
        return read_one_of<vx::verifier::InvalidFileReason>(value, texts);
    }
    static Json write(vx::verifier::InvalidFileReason reason) {
        return write_one_of(reason, texts);
    }
};

template <> struct vx::record::Traits<vx::verifier::VerifyProgress> {
    using T = vx::verifier::VerifyProgress;
    static constexpr std::string_view name = "VerifyProgress";
    static constexpr auto fields = std::make_tuple(
        field("filesChecked", &T::files_checked), field("totalFiles", &T::total_files),
        field("currentFile", &T::current_file), field("percentComplete", &T::percent_complete));
};

template <> struct vx::record::Traits<vx::verifier::InvalidFile> {
    using T = vx::verifier::InvalidFile;
    static constexpr std::string_view name = "InvalidFile";
    static constexpr auto fields =
        std::make_tuple(field("path", &T::path), field("reason", &T::reason));
};
