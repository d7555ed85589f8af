// The key-value store facility: named JSON files of key/value members in the per-user application
// data folder, one shared instance per name for the whole run. Safe to use from several threads.
#pragma once

#include "lib/json.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vx {
class AppHandle;
} // namespace vx

namespace vx::store {

class Store {
public:
    // Reads `file`; a missing or unreadable file (or one that is not a JSON object) gives an empty
    // store.
    explicit Store(std::filesystem::path file);

    std::optional<Json> get(std::string_view key) const;
    void set(std::string_view key, Json value);
    bool remove(std::string_view key);

    // Writes every member to the file (folder 0700, file 0600) through a temporary file that is
    // flushed and renamed into place. Saves run one after another, each writing the content as it
    // stood when it began, so an older content never replaces a newer one.
    std::expected<void, std::string> save();

    const std::filesystem::path& path() const { return file_; }

private:
    std::filesystem::path file_;
    mutable std::mutex content_mutex_;
    std::mutex save_mutex_;
    Json content_ = Json::object();
};

// The stores of one application: opening a name again gives the same instance.
class StoreCollection {
public:
    using FolderResolver = std::function<std::expected<std::filesystem::path, std::string>()>;

    explicit StoreCollection(FolderResolver folder);

    // `name` is a file name relative to the folder, such as "launcher-state.json".
    std::expected<std::shared_ptr<Store>, std::string> open(std::string_view name);

private:
    FolderResolver folder_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Store>, std::less<>> stores_;
};

// Gives the application its stores: files in its data folder, one instance per name.
void install_store_facility(AppHandle &app);

} // namespace vx::store
