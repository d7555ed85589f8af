// The built-in quality-of-life schema: every setting of the add-on client library with its kind,
// defaults, range and control. Compiled in from qol_schema.json, parsed once on first use.
#pragma once

#include "lib/json.h"

namespace vx::qol_settings {

// The parsed document, shared and never changed; members of every object in the byte order of
// their names.
const Json& qol_schema();

// The reply of `get_qol_schema`: a copy of the whole document.
Json get_qol_schema();

} // namespace vx::qol_settings
