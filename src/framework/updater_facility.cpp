// Setting up the updater facility on the application handle. Test builds may point the feed and
// the key elsewhere (VX_TEST_UPDATE_ENDPOINT, VX_TEST_UPDATE_PUBKEY), fetch over plain http from a
// loopback host, and never ask any other host; release builds have none of this.
#include "framework/updater_facility.h"
#include "framework/updater_log.h"

#include "framework/updater_impl.h"
#include "framework/updater_install.h"
#include "lib/http_client.h"
#include "lib/logging.h"
#include "platform/environment.h"
#include "platform/self_update.h"

namespace vx::framework {

namespace {

[[maybe_unused]] void apply_test_build_settings(updater::UpdaterSettings &settings) {
    if (auto endpoint = platform::env_value("VX_TEST_UPDATE_ENDPOINT"))
        settings.endpoints = {*endpoint};
    if (auto key = platform::env_value("VX_TEST_UPDATE_PUBKEY"))
        settings.public_key = *key;
    settings.allow_loopback_http = true;
    for (const auto &endpoint : settings.endpoints) {
        auto url = updater_url(endpoint, settings.current_version);
        if (auto loopback = http::check_url_loopback(url); !loopback)
            log::get(updater::kTarget)
                ->warn("test build: update checks are refused, the update feed {} "
                       "is not on a loopback host",
                       url);
    }
}

} // namespace

void install_updater_facility(AppHandle &handle, const UpdaterConfig &config,
                              InstanceHandover instance) {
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
    apply_test_build_settings(settings);
#endif
    if (settings.executable)
        if (auto recovered = updater::recover_interrupted_install(*settings.executable); !recovered)
            log::get(updater::kTarget)->warn("{}", recovered.error());
    auto executable = settings.executable;
    handle.set_updater(updater::make_updater_provider(std::move(settings)));
    handle.set_restart([executable, instance = std::move(instance)]() -> std::string {
        if (!executable)
            return executable.error();
        log::get(updater::kTarget)->info("restarting into {}", executable->string());
        if (instance.release)
            instance.release();
        auto why = platform::replace_process(*executable);
        if (instance.reclaim)
            instance.reclaim();
        return why;
    });
}

} // namespace vx::framework
