// Key-value store files.
#include "store/store.h"

#include "lib/app_handle.h"
#include "lib/json_read.h"
#include "lib/text.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"

#include <fmt/format.h>

namespace vx::store {

namespace {

// Keeps the JSON object of each store file in memory: the file is read once at construction, get,
// set and remove work on the memory copy, and only save writes it back. StoreCollection hands out
// one shared Store per name, so code that opens the same name sees unsaved changes too. A file
// that cannot be used starts as an empty object, which the member access by key relies on.
Json read_store_file(const std::filesystem::path& file) {
    auto text = platform::read_whole_file(file);
    if (!text) return Json::object();
    auto parsed = json::parse_limited(*text);
    if (!parsed || !parsed->is_object()) return Json::object();
    return std::move(*parsed);
}

} // namespace

// file_ is declared before content_ and so is initialized first; the read depends on that order.
Store::Store(std::filesystem::path file) : file_(std::move(file)), content_(read_store_file(file_)) {}

std::optional<Json> Store::get(std::string_view key) const {
    std::lock_guard lock(content_mutex_);
    auto it = content_.find(std::string(key));
    if (it == content_.end()) return std::nullopt;
    // Hands out a copy, which stays valid after the lock is released.
    return *it;
}

void Store::set(std::string_view key, Json value) {
    std::lock_guard lock(content_mutex_);
    content_[std::string(key)] = std::move(value);
}

bool Store::remove(std::string_view key) {
    std::lock_guard lock(content_mutex_);
    return content_.erase(std::string(key)) > 0;
}

std::expected<void, std::string> Store::save() {
    // Taken before content_mutex_ and held through the write. The content lock covers only the
    // conversion to text, so get and set do not wait for the disk.
    std::lock_guard saving(save_mutex_);
    std::string text;
    {
        std::lock_guard lock(content_mutex_);
        text = to_pretty(content_);
    }
    if (auto made = platform::create_dirs(file_.parent_path()); !made)
        return std::unexpected(fmt::format("cannot create folder {}: {}", file_.parent_path().string(),
                                           made.error()));
    if (auto written = platform::write_file_atomic(file_, text); !written)
        return std::unexpected(fmt::format("cannot write {}: {}", file_.string(), written.error()));
    return {};
}

StoreCollection::StoreCollection(FolderResolver folder) : folder_(std::move(folder)) {}

std::expected<std::shared_ptr<Store>, std::string> StoreCollection::open(std::string_view name) {
    const std::filesystem::path relative(name);
    // The root path test also refuses Windows names such as "C:x", which have a drive but are not
    // absolute.
    if (name.empty() || relative.is_absolute() || relative.has_root_path())
        return std::unexpected(fmt::format("invalid store name `{}`", text::excerpt(name)));
    // Compares whole path parts: "a/../b" is refused, while "a..b" is one part and passes.
    for (const auto& part : relative)
        if (part == "..")
            return std::unexpected(fmt::format("invalid store name `{}`", text::excerpt(name)));

    // Held while the file is read as well, so two threads opening a new name cannot create two
    // instances.
    std::lock_guard lock(mutex_);
    if (auto it = stores_.find(name); it != stores_.end()) return it->second;
    // Asked only for a name not yet open. A failure is not remembered, so the next open tries
    // again.
    auto folder = folder_();
    if (!folder) return std::unexpected(folder.error());
    auto store = std::make_shared<Store>(*folder / relative);
    stores_.emplace(std::string(name), store);
    return store;
}

void install_store_facility(AppHandle &app) {
    // The resolver refers to app, which must outlive the collection. The opener below shares
    // ownership and keeps the collection alive.
    auto stores = std::make_shared<StoreCollection>([&app] { return app.app_data_dir(); });
    app.set_store_opener([stores](std::string_view name) { return stores->open(name); });
}

} // namespace vx::store
