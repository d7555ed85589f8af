// The desktop keyring (a Secret Service such as GNOME Keyring or KWallet) for small per-user
// secrets. Never interactive: nothing here shows an unlock prompt, and every call gives up after
// its timeout, answering "unavailable" (no session bus, no service, a locked collection, ...).
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace vx::platform::keyring {

// Names an item: the schema name and text attributes that must all match.
struct ItemKey {
    std::string schema;
    std::vector<std::pair<std::string, std::string>> attributes;
};

enum class LookupStatus { Found, NotFound, Unavailable };

struct Lookup {
    LookupStatus status = LookupStatus::Unavailable;
    std::string secret;
};

// Whether a session bus can be reached without starting one.
bool session_bus_configured();

Lookup lookup(const ItemKey& key, std::chrono::milliseconds timeout);

// Stores the secret in the default collection; false when the keyring is unavailable or locked.
bool store(const ItemKey& key, const std::string& label, const std::string& secret,
           std::chrono::milliseconds timeout);

} // namespace vx::platform::keyring
