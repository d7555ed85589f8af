// The lock without data that every read-modify-write of the persisted launcher state holds from
// load to save. A change that fails abnormally poisons it.
#pragma once

#include "lib/guarded.h"

namespace vx::state {

class StateLock : public PoisonableMutex {};

} // namespace vx::state
