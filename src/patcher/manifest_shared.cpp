// One fetch of a channel's target for all who ask at once.
#include "patcher/manifest_shared.h"

#include "lib/logging.h"
#include "patcher/manifest_fetch.h"

#include <fmt/format.h>

#include <future>
#include <map>
#include <mutex>

namespace vx::patcher {

namespace {

using TargetOutcome = std::expected<std::shared_ptr<const SharedTarget>, PatchError>;

// Lets callers who ask for the same target at once share one download. The first to enter its key
// in the map fetches on its own thread; the others wait on a shared future, outside the lock, and
// get the same pointer to a constant target. The key is removed before the outcome is published,
// so results are not cached.
struct FetchesUnderWay {
    std::mutex mutex;
    std::map<std::string, std::shared_future<TargetOutcome>> by_key;
};

FetchesUnderWay &fetches_under_way() {
    static FetchesUnderWay fetches;
    return fetches;
}

TargetOutcome fetch_target(const std::string &url, std::string_view channel,
                           std::chrono::milliseconds time_limit) {
    auto manifest = fetch_updater_manifest(url, {time_limit, std::string(channel)});
    if (!manifest)
        return std::unexpected(std::move(manifest.error()));
    auto target = std::make_shared<SharedTarget>();
    target->files = updater_target_entries(*manifest, channel);
    target->version = sanitize_version(manifest->updated_at);
    // Moved last because the lines above still read it. The positions in `files` stay right, as
    // the entries move over in unchanged order.
    target->manifest = std::move(*manifest);
    return target;
}

} // namespace

TargetOutcome fetch_shared_target(const std::string &url, std::string_view channel,
                                  std::chrono::milliseconds time_limit) {
    // The line breaks keep the parts apart, so "ab" with "c" and "a" with "bc" give different
    // keys.
    auto key = fmt::format("{}\n{}\n{}", url, channel, time_limit.count());
    auto &fetches = fetches_under_way();
    std::promise<TargetOutcome> promise;
    {
        std::unique_lock lock(fetches.mutex);
        if (auto it = fetches.by_key.find(key); it != fetches.by_key.end()) {
            // Copied before unlocking: the fetching caller may erase the map entry at any moment
            // after that, leaving the iterator dangling.
            auto under_way = it->second;
            lock.unlock();
            log::get("vx_launcher_lib::patcher::manifest")
                ->debug("Waiting for the fetch of {} under way for channel {}", url, channel);
            return under_way.get();
        }
        fetches.by_key.emplace(key, promise.get_future().share());
    }
    auto done = [&] {
        std::lock_guard lock(fetches.mutex);
        fetches.by_key.erase(key);
    };
    TargetOutcome outcome;
    try {
        outcome = fetch_target(url, channel, time_limit);
    } catch (...) {
        // Both steps are needed on failure: a key left behind would hand later callers this dead
        // fetch, and the waiters need the real exception rather than a broken promise.
        done();
        promise.set_exception(std::current_exception());
        throw;
    }
    done();
    promise.set_value(outcome);
    return outcome;
}

} // namespace vx::patcher
