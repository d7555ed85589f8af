// The page's assets compiled into the executable; the source is generated at build time from
// the page's build output (see tools/embed_assets.cpp).
#pragma once

#include "framework/assets.h"

namespace vx::app::generated {

const framework::AssetTable &asset_table();

} // namespace vx::app::generated
