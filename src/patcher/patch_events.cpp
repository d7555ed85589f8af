// Payload helpers.
#include "patcher/patch_events.h"

namespace vx::patcher {

LockedFile locked_file_from(const PatchError &error) {
    return {error.detail.value_or(std::string())};
}

UpdateProgress make_update_progress(std::uint64_t bytes_downloaded, std::uint64_t total_bytes) {
    // A total of 0 would divide by zero, so it reads as 0 percent. Otherwise 50 of 200 bytes gives
    // 25.0; nothing caps the result at 100.
    double percent = total_bytes == 0 ? 0.0
                                      : static_cast<double>(bytes_downloaded) /
                                            static_cast<double>(total_bytes) * 100.0;
    return {bytes_downloaded, total_bytes, percent};
}

} // namespace vx::patcher
