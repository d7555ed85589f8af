// The default window icon (window and tray): 32 x 32 RGBA pixels computed at compile time, a
// red diamond with a gold core on a transparent ground.
#include "app/context.h"

#include <array>
#include <cstdlib>

namespace vx::app {

namespace {

constexpr int kSize = 32;

constexpr std::array<unsigned char, kSize * kSize * 4> make_icon() {
    std::array<unsigned char, kSize * kSize * 4> px{};
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            int dx = 2 * x + 1 - kSize, dy = 2 * y + 1 - kSize;
            int d = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy); // diamond distance, 0..62
            unsigned char *p = &px[static_cast<std::size_t>((y * kSize + x) * 4)];
            if (d > 58)
                continue;
            if (d > 52) { // dark rim
                p[0] = 0x3a, p[1] = 0x15, p[2] = 0x18, p[3] = 0xff;
            } else if (d > 18) { // red body
                p[0] = 0xd1, p[1] = 0x1f, p[2] = 0x2a, p[3] = 0xff;
            } else { // gold core
                p[0] = 0xc8, p[1] = 0x92, p[2] = 0x3e, p[3] = 0xff;
            }
        }
    return px;
}

constexpr auto kIcon = make_icon();
static_assert(kIcon.size() == 4096);

} // namespace

framework::Icon default_window_icon() {
    return {kSize, kSize, kIcon};
}

} // namespace vx::app
