// The page's origin: a custom URI scheme whose requests are answered from the embedded asset
// table, with the content type of each asset and the content-security policy on documents.
#pragma once

#include "framework/context.h"

#include <webkit2/webkit2.h>

namespace vx::framework {

inline constexpr const char *kAssetScheme = "vx";
inline constexpr const char *kAssetOrigin = "vx://localhost";

// Registers the scheme on the web context (as a secure scheme). The context must outlive it.
void register_asset_scheme(WebKitWebContext *web_context, const Context &context);

} // namespace vx::framework
