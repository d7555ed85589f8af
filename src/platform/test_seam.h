// Test seams: a process-wide value (a query, a hook, a time limit) that the launcher reads where
// tests must put something else in its place, and the scoped override through which they do.
// Every layer may use it, so it lives in the lowest one.
#pragma once

#include <mutex>
#include <utility>

namespace vx::platform {

template <class T> class TestSeam {
public:
    explicit TestSeam(T standard = T{}) : value_(std::move(standard)) {}
    TestSeam(const TestSeam &) = delete;
    TestSeam &operator=(const TestSeam &) = delete;

    // The value in force: the latest living override's, else the standard one. A copy, so a
    // function can be called without holding the seam's lock.
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    // Puts `value` in force while it lives; the value it covered comes back when it ends.
    class Override {
    public:
        Override(TestSeam &seam, T value)
            : seam_(seam), previous_(seam.exchange(std::move(value))) {}
        ~Override() { seam_.exchange(std::move(previous_)); }
        Override(const Override &) = delete;
        Override &operator=(const Override &) = delete;

    private:
        TestSeam &seam_;
        T previous_;
    };

private:
    T exchange(T value) {
        std::lock_guard lock(mutex_);
        std::swap(value_, value);
        return value;
    }

    mutable std::mutex mutex_;
    T value_;
};

// The override of one particular seam (`seam()` returns it), so that a test writes
// `ScopedSomething guard(value);`.
template <class T, TestSeam<T> &(*seam)()> class ScopedOverride : private TestSeam<T>::Override {
public:
    explicit ScopedOverride(T value) : TestSeam<T>::Override(seam(), std::move(value)) {}
};

} // namespace vx::platform
