// Application handle.
#include "lib/app_handle.h"

#include "platform/data_protection.h"

namespace vx {

// dirs may hold an error: the handle is still built, and each folder accessor then answers that
// error.
AppHandle::AppHandle(AppInfo info, std::expected<platform::UserDirs, std::string> dirs,
                     EventEmitter emitter, std::shared_ptr<TaskRuntime> runtime)
    : info_(std::move(info)), dirs_(std::move(dirs)), emitter_(std::move(emitter)),
      runtime_(std::move(runtime)) {}

// Defined here, where DataProtection is a complete type, as destroying the owned protection_
// requires.
AppHandle::~AppHandle() = default;

std::expected<std::shared_ptr<store::Store>, std::string> AppHandle::store(std::string_view name) const {
    if (!store_opener_)
        return std::unexpected(std::string("the store facility is not registered"));
    return store_opener_(name);
}

// A missing emitter and one that throws both come out as false, so sending an event cannot
// interrupt the caller's work.
bool AppHandle::emit_json(std::string_view event, const Json& payload) const {
    if (!emitter_) return false;
    try {
        return emitter_(event, payload);
    } catch (...) {
        return false;
    }
}

std::expected<std::shared_ptr<updater::Updater>, std::string> AppHandle::updater() const {
    if (!updater_) return std::unexpected(std::string("the updater facility is not registered"));
    return updater_();
}

// Created on the first call and kept, so later calls get the same object. The handle owns it; the
// pointer is valid only as long as the handle.
std::expected<platform::DataProtection*, std::string> AppHandle::data_protection() const {
    auto folder = app_data_dir();
    if (!folder) return std::unexpected(folder.error());
    // Held over both the check and the creation, so two threads calling first together still share
    // one object.
    std::lock_guard lock(protection_mutex_);
    if (!protection_)
        protection_ = std::make_unique<platform::DataProtection>(
            platform::DataProtectionOptions{*folder / kDataProtectionKeyFile, info_.identifier});
    return protection_.get();
}

// Answers a text, not an expected: without a registered restart function it is the reason nothing
// happens.
std::string AppHandle::restart() const {
    if (!restart_) return "restarting is not available in this application";
    return restart_();
}

// Each use defines one accessor that copies its folder out of dirs_, or passes on the error kept
// from construction.
#define VX_DIR_ACCESSOR(fn, member)                                                                \
    std::expected<std::filesystem::path, std::string> AppHandle::fn() const {                     \
        if (!dirs_) return std::unexpected(dirs_.error());                                         \
        return dirs_->member;                                                                      \
    }

VX_DIR_ACCESSOR(app_data_dir, app_data)
VX_DIR_ACCESSOR(app_local_data_dir, app_local_data)
VX_DIR_ACCESSOR(app_log_dir, app_log)
VX_DIR_ACCESSOR(runtime_dir, runtime)
VX_DIR_ACCESSOR(home_dir, home)
#undef VX_DIR_ACCESSOR

} // namespace vx
