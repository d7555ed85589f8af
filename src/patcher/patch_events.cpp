// Payload helpers.
#include "patcher/patch_events.h"

namespace vx::patcher {

UpdateProgress make_update_progress(std::uint64_t bytes_downloaded, std::uint64_t total_bytes) {
    double percent = total_bytes == 0 ? 0.0
                                      : static_cast<double>(bytes_downloaded) / static_cast<double>(total_bytes) * 100.0;
    return {bytes_downloaded, total_bytes, percent};
}

} // namespace vx::patcher
