// The log target of the self-update.
#pragma once


namespace vx::framework::updater {

inline constexpr const char *kTarget = "vx_framework::updater";

} // namespace vx::framework::updater
