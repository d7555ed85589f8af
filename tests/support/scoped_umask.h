// Sets the process's file-creation mask for the lifetime of the object, then restores it. Tests
// use a permissive mask (0) to show that modes come from the launcher, not from the mask.
#pragma once

#include <sys/stat.h>

namespace vx::testing {

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(saved_); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t saved_;
};

} // namespace vx::testing
