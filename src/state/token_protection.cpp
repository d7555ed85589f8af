// Token protection on top of the platform's per-user data protection, which the application handle
// owns (one per handle, bound to its data folder).
#include "state/token_protection.h"

#include "platform/data_protection.h"

#include <sodium.h>

namespace vx::state {

namespace {

std::string to_base64(std::string_view bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminating zero
    return text;
}

std::optional<std::string> from_base64(std::string_view text) {
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char *>(bytes.data()), bytes.size(),
                          text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::expected<void, std::string> protect_one(platform::DataProtection &protection,
                                             std::optional<std::string> &token) {
    if (!token)
        return {};
    auto sealed = protection.protect(*token);
    if (!sealed)
        return std::unexpected(sealed.error());
    token = to_base64(*sealed);
    return {};
}

// A value that is no sealed value (a token written in plain text earlier) stays as it is; a
// sealed one that cannot be opened (its key is gone with the data folder or the keyring) is no
// token at all: the cipher text must never reach the page as if it were one.
void unprotect_one(platform::DataProtection *protection, std::optional<std::string> &token) {
    if (!token)
        return;
    auto sealed = from_base64(*token);
    if (!sealed || !platform::DataProtection::is_sealed(*sealed))
        return;
    auto plain = protection ? protection->unprotect(*sealed) : std::nullopt;
    if (plain)
        token = std::move(*plain);
    else
        token.reset();
}

} // namespace

std::expected<AuthState, std::string> protect_tokens(AppHandle &app, AuthState auth) {
    if (!auth.access_token && !auth.refresh_token)
        return auth;
    auto protection = app.data_protection();
    if (!protection)
        return std::unexpected("cannot protect tokens: " + protection.error());
    if (auto done = protect_one(**protection, auth.access_token); !done)
        return std::unexpected(done.error());
    if (auto done = protect_one(**protection, auth.refresh_token); !done)
        return std::unexpected(done.error());
    return auth;
}

AuthState unprotect_tokens(AppHandle &app, AuthState auth) {
    if (!auth.access_token && !auth.refresh_token)
        return auth;
    auto protection = app.data_protection();
    auto *opener = protection ? *protection : nullptr;
    unprotect_one(opener, auth.access_token);
    unprotect_one(opener, auth.refresh_token);
    return auth;
}

std::expected<LocalState, std::string> protect_state_tokens(AppHandle &app, LocalState state) {
    auto auth = protect_tokens(app, std::move(state.auth));
    if (!auth)
        return std::unexpected(auth.error());
    state.auth = std::move(*auth);
    return state;
}

LocalState unprotect_state_tokens(AppHandle &app, LocalState state) {
    state.auth = unprotect_tokens(app, std::move(state.auth));
    return state;
}

} // namespace vx::state
