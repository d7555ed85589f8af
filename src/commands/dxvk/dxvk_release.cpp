// The built-in DXVK release and the test builds' override.
#include "commands/dxvk/dxvk_release.h"

#ifndef VX_DXVK_URL
#define VX_DXVK_URL "https://github.com/doitsujin/dxvk/releases/download/v2.7.1/dxvk-2.7.1.tar.gz"
#endif

namespace vx::commands::dxvk {

namespace {

DxvkRelease built_in() {
    return {VX_DXVK_URL, "d85ce7c79f57ecd765aaa1b9e7007cb875e6fde9f6d331df799bce73d513ce87",
            10310666};
}

// Reached only through ScopedDxvkRelease, so that a build without the override keeps the
// built-in release.
platform::TestSeam<DxvkRelease> &dxvk_release_seam() {
    static platform::TestSeam<DxvkRelease> seam(built_in());
    return seam;
}

} // namespace

DxvkRelease dxvk_release() {
    return dxvk_release_seam().get();
}

ScopedDxvkRelease::ScopedDxvkRelease([[maybe_unused]] DxvkRelease release) {
#ifdef VX_DXVK_TEST_OVERRIDE
    override_.emplace(dxvk_release_seam(), std::move(release));
#endif
}

} // namespace vx::commands::dxvk
