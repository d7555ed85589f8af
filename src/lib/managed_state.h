// Managed state reached by type: each type is registered once and lives as long as the
// application. A second registration of a type is a programming error.
#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vx {

class ManagedState {
public:
    template <class T, class... Args>
    T& manage(Args&&... args) {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = objects_.try_emplace(std::type_index(typeid(T)));
        if (!inserted) throw std::logic_error(std::string("state already managed: ") + typeid(T).name());
        auto object = std::make_shared<T>(std::forward<Args>(args)...);
        it->second = object;
        order_.emplace_back(typeid(T));
        return *object;
    }

    template <class T>
    T& get() const {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(std::type_index(typeid(T)));
        if (it == objects_.end()) throw std::logic_error(std::string("state not managed: ") + typeid(T).name());
        return *std::static_pointer_cast<T>(it->second);
    }

    template <class T>
    bool has() const {
        std::lock_guard lock(mutex_);
        return objects_.contains(std::type_index(typeid(T)));
    }

    // Types in registration order.
    std::vector<std::type_index> order() const {
        std::lock_guard lock(mutex_);
        return order_;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
    std::vector<std::type_index> order_;
};

} // namespace vx
