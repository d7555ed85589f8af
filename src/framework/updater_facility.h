// The updater facility: gives the application handle an updater built from the context's feed
// address and public key, and the restart that follows an installed update.
#pragma once

#include "framework/context.h"
#include "lib/app_handle.h"

#include <functional>

namespace vx::framework {

// `release_instance` gives up the single-instance lock and socket just before the restart, so
// that the new version can claim them.
void install_updater_facility(AppHandle &handle, const UpdaterConfig &config,
                              std::function<void()> release_instance);

} // namespace vx::framework
