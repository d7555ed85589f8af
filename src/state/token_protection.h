// Tokens at rest: before a state or an AuthState reaches a file, each present token is replaced by
// its protected form (sealed for the current user with the handle's data protection, written as
// standard Base64); after reading, each is turned back. A value that is not in the protected form (one written in plain text earlier) is
// taken as it stands; a protected value that cannot be opened reads as no token.
#pragma once

#include "lib/app_handle.h"
#include "state/local_state.h"
#include "state/settings.h"

#include <expected>
#include <string>

namespace vx::state {

std::expected<AuthState, std::string> protect_tokens(AppHandle &app, AuthState auth);
AuthState unprotect_tokens(AppHandle &app, AuthState auth);

// The state with its `auth` tokens protected / unprotected.
std::expected<LocalState, std::string> protect_state_tokens(AppHandle &app, LocalState state);
LocalState unprotect_state_tokens(AppHandle &app, LocalState state);

} // namespace vx::state
