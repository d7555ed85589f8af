// A value behind a mutex that becomes poisoned when a holder fails abnormally (throws while
// holding it). Later lockers get an error instead of data a failed change may have left half
// written; callers turn it into "Lock poisoned: {}" and similar texts.
#pragma once

#include <atomic>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace vx {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T initial) : value_(std::move(initial)) {}

    // Runs fn(T&) under the lock. Answers the poison text when the lock is poisoned; a throw from
    // fn poisons the lock and propagates.
    template <class Fn>
    auto with(Fn&& fn) -> std::expected<std::invoke_result_t<Fn, T&>, std::string> {
        std::lock_guard lock(mutex_);
        if (poisoned_.load()) return std::unexpected(std::string(kPoisonedLockText));
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Fn, T&>>) {
                fn(value_);
                return {};
            } else {
                return fn(value_);
            }
        } catch (...) {
            poisoned_.store(true);
            throw;
        }
    }

    bool is_poisoned() const { return poisoned_.load(); }
    void poison() { poisoned_.store(true); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

// A lock without data, with the same poisoning rule.
class PoisonableMutex {
public:
    template <class Fn>
    auto with(Fn&& fn) -> std::expected<std::invoke_result_t<Fn>, std::string> {
        std::lock_guard lock(mutex_);
        return run_held(std::forward<Fn>(fn));
    }

    // Like with(), but never waits: none when another holder has the lock at this moment.
    template <class Fn>
    auto try_with(Fn&& fn) -> std::optional<std::expected<std::invoke_result_t<Fn>, std::string>> {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return run_held(std::forward<Fn>(fn));
    }

    bool is_poisoned() const { return poisoned_.load(); }
    void poison() { poisoned_.store(true); }

private:
    template <class Fn>
    auto run_held(Fn&& fn) -> std::expected<std::invoke_result_t<Fn>, std::string> {
        if (poisoned_.load()) return std::unexpected(std::string(kPoisonedLockText));
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Fn>>) {
                fn();
                return {};
            } else {
                return fn();
            }
        } catch (...) {
            poisoned_.store(true);
            throw;
        }
    }

    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
};

} // namespace vx
