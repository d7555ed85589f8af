// The built-in DXVK release and the test builds' override.
#include "commands/dxvk/dxvk_release.h"

#include <mutex>
#include <optional>

#ifndef VX_DXVK_URL
#define VX_DXVK_URL "https://github.com/doitsujin/dxvk/releases/download/v2.7.1/dxvk-2.7.1.tar.gz"
#endif

namespace vx::commands::dxvk {

namespace {

DxvkRelease built_in() {
    return {VX_DXVK_URL, "d85ce7c79f57ecd765aaa1b9e7007cb875e6fde9f6d331df799bce73d513ce87",
            10310666};
}

std::mutex &override_mutex() {
    static std::mutex m;
    return m;
}

std::optional<DxvkRelease> &override_release() {
    static std::optional<DxvkRelease> release;
    return release;
}

} // namespace

DxvkRelease dxvk_release() {
    std::lock_guard lock(override_mutex());
    return override_release().value_or(built_in());
}

ScopedDxvkRelease::ScopedDxvkRelease([[maybe_unused]] DxvkRelease release) {
#ifdef VX_DXVK_TEST_OVERRIDE
    std::lock_guard lock(override_mutex());
    override_release() = std::move(release);
    accepted_ = true;
#endif
}

ScopedDxvkRelease::~ScopedDxvkRelease() {
    if (!accepted_)
        return;
    std::lock_guard lock(override_mutex());
    override_release().reset();
}

} // namespace vx::commands::dxvk
