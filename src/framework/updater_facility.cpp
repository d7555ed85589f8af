// Setting up the updater facility on the application handle. Test builds may point the feed and
// the key elsewhere (VX_TEST_UPDATE_ENDPOINT, VX_TEST_UPDATE_PUBKEY) and fetch over plain http
// from a loopback host; release builds have neither.
#include "framework/updater_facility.h"

#include "framework/updater_impl.h"
#include "lib/logging.h"
#include "platform/environment.h"
#include "platform/self_update.h"

namespace vx::framework {

void install_updater_facility(AppHandle &handle, const UpdaterConfig &config,
                              std::function<void()> release_instance) {
    updater::UpdaterSettings settings;
    settings.endpoints = config.endpoints;
    settings.public_key = config.public_key;
    settings.current_version = handle.info().version;
    if (auto data = handle.app_data_dir())
        settings.download_dir = *data / "updates";
    else
        settings.download_dir = std::unexpected("Cannot resolve app data dir: " + data.error());
    // Resolved now: after an install the running executable's own path names the rollback copy.
    settings.executable = platform::current_executable();
#ifdef VX_TEST_BUILD
    if (auto endpoint = platform::env_value("VX_TEST_UPDATE_ENDPOINT"))
        settings.endpoints = {*endpoint};
    if (auto key = platform::env_value("VX_TEST_UPDATE_PUBKEY"))
        settings.public_key = *key;
    settings.allow_loopback_http = true;
#endif
    auto executable = settings.executable;
    handle.set_updater(updater::make_updater_provider(std::move(settings)));
    handle.set_restart([executable, release = std::move(release_instance)]() -> std::string {
        if (!executable)
            return executable.error();
        log::get("vx_framework::updater")->info("restarting into {}", executable->string());
        if (release)
            release();
        return platform::replace_process(*executable);
    });
}

} // namespace vx::framework
