// Feed check, download, signature and version checks, install.
#include "framework/updater_impl.h"

#include "framework/context.h"
#include "framework/updater_feed.h"
#include "framework/updater_minisign.h"
#include "framework/updater_package.h"
#include "framework/updater_semver.h"
#include "lib/http_client.h"
#include "lib/logging.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"

#include <fmt/format.h>

#include <atomic>
#include <memory>

namespace vx::framework::updater {

namespace {

constexpr const char *kTarget = "vx_framework::updater";
constexpr const char *kPackageFile = "launcher-update.tar.gz.part";

struct Shared {
    UpdaterSettings settings;
    std::atomic<bool> busy{false};
};

// The trusted comment is a list of "name:value" fields separated by blanks or tabs; the package's
// version is the field "version".
std::optional<std::string> signed_version(std::string_view comment) {
    std::optional<std::string> found;
    while (!comment.empty()) {
        auto end = comment.find_first_of(" \t");
        auto field = comment.substr(0, end);
        if (field.starts_with("version:")) {
            if (found)
                return std::nullopt;
            found = std::string(field.substr(8));
        }
        if (end == std::string_view::npos)
            break;
        comment.remove_prefix(end + 1);
    }
    return found;
}

class FeedUpdater final : public vx::updater::Updater {
public:
    FeedUpdater(std::shared_ptr<Shared> shared, std::string feed_url, MinisignPublicKey key,
                SemVer running)
        : shared_(std::move(shared)), feed_url_(std::move(feed_url)), key_(key),
          running_(std::move(running)) {}

    std::expected<std::optional<vx::updater::Update>, std::string> check() override {
        const auto &s = shared_->settings;
        http::ClientOptions options;
        options.user_agent = std::string(http::kLauncherUserAgent);
        options.timeout = s.feed_timeout;
        options.headers = {"Accept: application/json"};
        options.allow_loopback_http = s.allow_loopback_http;
        http::Client client(options);
        auto response = client.get(feed_url_);
        if (!response)
            return std::unexpected("cannot reach the update feed: " + response.error().message);
        return read_feed_answer(response->head.status, response->body, running_);
    }

    std::expected<void, std::string>
    download_and_install(const vx::updater::Update &update, const vx::updater::ChunkFn &on_chunk,
                         const vx::updater::FinishFn &on_finish) override {
        if (shared_->busy.exchange(true))
            return std::unexpected(std::string("an update download is already running"));
        bool installed = false;
        struct Release {
            Shared &shared;
            const bool &keep;
            ~Release() {
                if (!keep)
                    shared.busy = false;
            }
        } release{*shared_, installed};
        auto done = run(update, on_chunk, on_finish);
        installed = done.has_value();
        return done;
    }

private:
    std::expected<void, std::string> run(const vx::updater::Update &update,
                                         const vx::updater::ChunkFn &on_chunk,
                                         const vx::updater::FinishFn &on_finish) {
        const auto &s = shared_->settings;
        if (auto allowed = http::check_url_allowed(update.package_url, s.allow_loopback_http);
            !allowed)
            return std::unexpected("refused package address: " + allowed.error());
        auto signature = parse_signature(update.signature);
        if (!signature)
            return std::unexpected("the package's signature cannot be read: " + signature.error());
        if (!s.executable)
            return std::unexpected(s.executable.error());
        if (!s.download_dir)
            return std::unexpected(s.download_dir.error());
        if (auto made = platform::create_dirs(*s.download_dir); !made)
            return std::unexpected(
                fmt::format("cannot create {}: {}", s.download_dir->string(), made.error()));

        auto package = *s.download_dir / kPackageFile;
        struct Remove {
            const std::filesystem::path &path;
            ~Remove() {
                std::error_code ec;
                std::filesystem::remove(path, ec);
            }
        } remove_package{package};
        if (auto fetched = download(update.package_url, package, on_chunk); !fetched)
            return fetched;
        if (on_finish)
            on_finish();

        if (auto verified = verify_file(key_, *signature, package); !verified)
            return verified;
        auto version = signed_version(signature->trusted_comment);
        if (!version)
            return std::unexpected(
                std::string("the signature's trusted comment names no single version"));
        if (*version != update.version)
            return std::unexpected(fmt::format("the package is signed as version {}, not {}",
                                               *version, update.version));
        auto signed_semver = parse_semver(*version);
        if (!signed_semver || compare_semver(*signed_semver, running_) <= 0)
            return std::unexpected(
                fmt::format("the package's version {} is not newer than the running version {}",
                            *version, s.current_version));

        auto placed = install_package(package, *s.executable);
        if (!placed)
            return std::unexpected(placed.error());
        return {};
    }

    std::expected<void, std::string> download(const std::string &url,
                                              const std::filesystem::path &package,
                                              const vx::updater::ChunkFn &on_chunk) {
        const auto &s = shared_->settings;
        auto file = platform::OutputFile::create(package);
        if (!file)
            return std::unexpected(
                fmt::format("cannot create {}: {}", package.string(), file.error().message));
        // No limit on the whole download, but a stalled one ends (and may be tried again).
        http::ClientOptions options;
        options.user_agent = std::string(http::kLauncherUserAgent);
        options.connect_timeout = std::chrono::seconds(30);
        options.low_speed = http::ClientOptions::LowSpeed{1024, std::chrono::seconds(60)};
        options.headers = {"Accept: application/octet-stream"};
        options.allow_loopback_http = s.allow_loopback_http;
        http::Client client(options);
        long status = 0;
        std::optional<std::uint64_t> total;
        std::optional<std::string> write_error;
        auto head = client.get(
            url,
            [&](const http::ResponseHead &h) {
                status = h.status;
                total = h.content_length;
                return status == 200;
            },
            [&](std::string_view block) {
                if (auto written = file->write_all(block); !written) {
                    write_error = written.error().message;
                    return false;
                }
                if (on_chunk)
                    on_chunk(block.size(), total);
                return true;
            });
        if (write_error)
            return std::unexpected(
                fmt::format("cannot write {}: {}", package.string(), *write_error));
        if (!head)
            return std::unexpected("the package download failed: " + head.error().message);
        if (status != 200)
            return std::unexpected(
                fmt::format("the package server answered with status {}", status));
        if (auto closed = file->close(); !closed)
            return std::unexpected(
                fmt::format("cannot write {}: {}", package.string(), closed.error().message));
        return {};
    }

    std::shared_ptr<Shared> shared_;
    std::string feed_url_;
    MinisignPublicKey key_;
    SemVer running_;
};

} // namespace

vx::updater::UpdaterProvider make_updater_provider(UpdaterSettings settings) {
    auto shared = std::make_shared<Shared>();
    shared->settings = std::move(settings);
    return [shared]() -> std::expected<std::shared_ptr<vx::updater::Updater>, std::string> {
        const auto &s = shared->settings;
        if (s.endpoints.size() != 1)
            return std::unexpected(
                fmt::format("the updater needs exactly one feed endpoint, {} are configured",
                            s.endpoints.size()));
        auto running = parse_semver(s.current_version);
        if (!running)
            return std::unexpected(
                fmt::format("the running version {} is not a semantic version", s.current_version));
        auto url = updater_url(s.endpoints.front(), s.current_version);
        if (auto allowed = http::check_url_allowed(url, s.allow_loopback_http); !allowed)
            return std::unexpected("refused update feed address: " + allowed.error());
        auto key = parse_public_key_base64(s.public_key);
        if (!key)
            return std::unexpected("invalid update public key: " + key.error());
        return std::make_shared<FeedUpdater>(shared, std::move(url), *key, std::move(*running));
    };
}

} // namespace vx::framework::updater
