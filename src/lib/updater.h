// The updater facility as command bodies see it: ask the feed for a newer version, then download,
// verify and install that version's package. The framework builds it from the application
// context; tests give the application handle one of their own. Free of GTK types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vx::updater {

// A version the feed offers, newer than the running one.
struct Update {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<bool> mandatory; // the feed's own flag, when it gives one
    std::string package_url;
    std::uint64_t package_size = 0; // bytes, as the feed gives it
    std::string signature;          // the package's minisign signature file, as text
};

// One piece of the package's body: its length and the total the server announced, if any.
using ChunkFn = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;
// The package's body is complete.
using FinishFn = std::function<void()>;

class Updater {
public:
    virtual ~Updater() = default;

    // Asks the feed; none when it offers no version newer than the running one.
    virtual std::expected<std::optional<Update>, std::string> check() = 0;

    // Downloads the package, verifies its signature and installs it. Returns once the new
    // version is in place; the caller then restarts the application.
    virtual std::expected<void, std::string> download_and_install(const Update &update,
                                                                  const ChunkFn &on_chunk,
                                                                  const FinishFn &on_finish) = 0;
};

// Builds an updater from the facility's configuration; the error says why none can be had.
using UpdaterProvider = std::function<std::expected<std::shared_ptr<Updater>, std::string>()>;

// Ends the process and starts the launcher's executable again; returns only when that failed,
// with the reason.
using RestartFn = std::function<std::string()>;

} // namespace vx::updater
