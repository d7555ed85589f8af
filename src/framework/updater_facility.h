// The updater facility: gives the application handle an updater built from the context's feed
// address and public key, and the restart that follows an installed update.
#pragma once

#include "framework/context.h"
#include "lib/app_handle.h"

#include <functional>

namespace vx::framework {

// The single-instance lock and socket around a restart: given up just before the new version
// starts, so that it can claim them, and taken back when it could not be started, so that a
// later start still hands over to this one.
struct InstanceHandover {
    std::function<void()> release;
    std::function<void()> reclaim;
};

// Also repairs, at start, an earlier install that was cut off between its two renames.
void install_updater_facility(AppHandle &handle, const UpdaterConfig &config,
                              InstanceHandover instance);

} // namespace vx::framework
