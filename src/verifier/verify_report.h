// The verification report and its corrupt-file entries, read back from JSON as well as written.
#pragma once

#include "lib/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::verifier {

// Holds the outcome of a verification as plain values, with the tables that map them to JSON. The
// scan fills a report, and the repair plan takes the bad paths and the version from it. Equality
// compares member by member, the duration included.
struct CorruptFile {
    std::string path;
    std::string expected_hash;
    // Empty when no hash was obtained: the size differed, or the file could not be opened or read.
    std::optional<std::string> actual_hash;
    bool operator==(const CorruptFile &) const = default;
};

struct VerifyReport {
    std::string channel;
    std::string version;
    // The manifest's count. After a full scan it equals the ok, missing and corrupt entries
    // together; after a cancelled one it may be larger.
    std::uint64_t total_files = 0;
    std::uint64_t ok_files = 0;
    std::vector<std::string> missing_files;
    std::vector<CorruptFile> corrupt_files;
    std::vector<std::string> extra_files;
    std::uint64_t duration_ms = 0;
    bool operator==(const VerifyReport &) const = default;
};

// An independent deep copy (the stored report and the one answered never share anything).
inline VerifyReport clone_verify_report(const VerifyReport &report) {
    return report;
}

} // namespace vx::verifier

template <> struct vx::record::Traits<vx::verifier::CorruptFile> {
    using T = vx::verifier::CorruptFile;
    static constexpr std::string_view name = "CorruptFile";
    static constexpr auto fields =
        std::make_tuple(field("path", &T::path), field("expectedHash", &T::expected_hash),
                        field("actualHash", &T::actual_hash));
};

template <> struct vx::record::Traits<vx::verifier::VerifyReport> {
    using T = vx::verifier::VerifyReport;
    static constexpr std::string_view name = "VerifyReport";
    // The JSON keys are spelled out apart from the members, so renaming a member leaves the JSON
    // form as it is.
    static constexpr auto fields = std::make_tuple(
        field("channel", &T::channel), field("version", &T::version),
        field("totalFiles", &T::total_files), field("okFiles", &T::ok_files),
        field("missingFiles", &T::missing_files), field("corruptFiles", &T::corrupt_files),
        field("extraFiles", &T::extra_files), field("durationMs", &T::duration_ms));
};
