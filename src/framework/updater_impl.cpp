// Feed check, download, signature and version checks, install.
#include "framework/updater_impl.h"
#include "framework/updater_log.h"

#include "framework/context.h"
#include "framework/updater_feed.h"
#include "framework/updater_install.h"
#include "framework/updater_minisign.h"
#include "framework/updater_semver.h"
#include "lib/http_client.h"
#include "lib/logging.h"
#include "platform/atomic_file.h"

#include <fmt/format.h>

#include <atomic>
#include <memory>

namespace vx::framework::updater {

namespace {

// A fixed name, so each download goes to the same path in `download_dir`. That works because
// `busy` admits one run at a time per provider, and `run` removes the file on its way out.
constexpr const char *kPackageFile = "launcher-update.tar.gz.part";

// One instance per provider, held by the provider's lambda and by each updater it makes. The
// settings are only read once the provider exists; `busy` is the one part that changes.
struct Shared {
    UpdaterSettings settings;
    std::atomic<bool> busy{false};
};

// The trusted comment is a list of "name:value" fields separated by blanks or tabs; the package's
// version is the field "version".
std::optional<std::string> signed_version(std::string_view comment) {
    // "timestamp:1 version:1.4.0" gives "1.4.0". A comment without the field gives none, and so
    // does one that names the field twice, even with equal values, since neither says which
    // version was signed.
    std::optional<std::string> found;
    while (!comment.empty()) {
        auto end = comment.find_first_of(" \t");
        auto field = comment.substr(0, end);
        if (field.starts_with("version:")) {
            if (found)
                return std::nullopt;
            // 8 is the length of "version:".
            found = std::string(field.substr(8));
        }
        // Without a further separator the field just read was the last one. Going on would compute
        // `npos + 1`, which is 0, and loop forever on the same text.
        if (end == std::string_view::npos)
            break;
        // Drops the field and one separator. Two separators in a row yield an empty field, which
        // matches nothing.
        comment.remove_prefix(end + 1);
    }
    return found;
}

// Control runs from `check`, which only reads the feed, to `download_and_install`, which takes the
// offer back from the caller and guards `run`, where the work is done. `run` therefore validates
// the offer afresh instead of relying on what `check` accepted.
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
        auto response = client.get(feed_url_, kMaxFeedBytes);
        // Told apart from other failures so that the message names the limit, 1048576 bytes,
        // instead of calling the feed unreachable.
        if (!response && response.error().too_large)
            return std::unexpected(fmt::format(
                "the update feed's answer is larger than the limit of {} bytes", kMaxFeedBytes));
        if (!response)
            return std::unexpected("cannot reach the update feed: " + response.error().message);
        // The status is passed on unjudged; `read_feed_answer` decides what 204, 200 or anything
        // else means.
        return read_feed_answer(response->head.status, response->body, running_,
                                s.max_package_bytes);
    }

    std::expected<void, std::string>
    download_and_install(const vx::updater::Update &update, const vx::updater::ChunkFn &on_chunk,
                         const vx::updater::FinishFn &on_finish) override {
        // `exchange` sets the flag and reads its old value in one step, so of two simultaneous
        // calls just one sees false and goes on.
        if (shared_->busy.exchange(true))
            return std::unexpected(std::string("an update download is already running"));
        bool installed = false;
        // Clears `busy` on every way out, an exception included, unless the install succeeded. It
        // holds `installed` by reference and is declared after it, so the destructor sees the
        // final value.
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
    // The order matters: cheap refusals first, then the download, then signature and version, and
    // the package is unpacked only after both hold. `check_install_target` can itself change the
    // disk, because it finishes an interrupted update; `install_package` repeats that check after
    // the download.
    std::expected<void, std::string> run(const vx::updater::Update &update,
                                         const vx::updater::ChunkFn &on_chunk,
                                         const vx::updater::FinishFn &on_finish) {
        const auto &s = shared_->settings;
        auto signature = check_request(update);
        if (!signature)
            return std::unexpected(signature.error());
        // Refused before anything is fetched: a folder that is not the launcher's own would
        // refuse the package anyway, after the whole download, at every try.
        if (auto target = check_install_target(*s.executable); !target)
            return std::unexpected(target.error());
        auto package = prepare_download(update.package_size);
        if (!package)
            return std::unexpected(package.error());
        // Declared before the download starts, so a partial file, a rejected package and an
        // installed one are all removed. A failed removal is ignored and does not change the
        // result.
        struct Remove {
            const std::filesystem::path &path;
            ~Remove() {
                std::error_code ec;
                std::filesystem::remove(path, ec);
            }
        } remove_package{*package};
        PackageDownload request{.url = update.package_url,
                                .file = *package,
                                .size = update.package_size,
                                .allow_loopback_http = s.allow_loopback_http,
                                .stall = s.stall,
                                .clock = s.clock};
        if (auto fetched = download_package(request, on_chunk); !fetched)
            return fetched;
        // Signals that the bytes have arrived, not that the update is in place: verification and
        // installation can still fail after it.
        if (on_finish)
            on_finish();

        if (auto verified = verify_file(key_, *signature, *package); !verified)
            return verified;
        // A valid signature alone would also admit an older signed package served under a newer
        // version's offer.
        if (auto version = check_signed_version(*signature, update.version); !version)
            return version;
        auto placed = install_package(*package, *s.executable);
        if (!placed)
            return std::unexpected(placed.error());
        return {};
    }

    // What can be refused before anything is fetched; answers the signature read.
    std::expected<MinisignSignature, std::string>
    check_request(const vx::updater::Update &update) const {
        const auto &s = shared_->settings;
        if (auto allowed = http::check_url_allowed(update.package_url, s.allow_loopback_http);
            !allowed)
            return std::unexpected("refused package address: " + allowed.error());
        // Applies even to addresses the check above accepted.
        if (http::loopback_only_build())
            if (auto loopback = http::check_url_loopback(update.package_url); !loopback)
                return std::unexpected("refused package address: " + loopback.error());
        // With the default limit, 536870912 bytes pass and 536870913 are refused.
        if (update.package_size == 0 || update.package_size > s.max_package_bytes)
            return std::unexpected(
                fmt::format("the package size of {} bytes is not between 1 and {} bytes",
                            update.package_size, s.max_package_bytes));
        auto signature = parse_signature(update.signature);
        if (!signature)
            return std::unexpected("the package's signature cannot be read: " + signature.error());
        // `run` dereferences `executable` without testing it again, so this check has to stay
        // ahead of that.
        if (!s.executable)
            return std::unexpected(s.executable.error());
        return signature;
    }

    // The folder the package goes to, with room for it; answers the package's file.
    std::expected<std::filesystem::path, std::string> prepare_download(std::uint64_t size) const {
        const auto &s = shared_->settings;
        // The settings carry the folder's error until here, so `check` still works when there is
        // no download folder.
        if (!s.download_dir)
            return std::unexpected(s.download_dir.error());
        if (auto made = platform::create_dirs(*s.download_dir); !made)
            return std::unexpected(
                fmt::format("cannot create {}: {}", s.download_dir->string(), made.error()));
        // An unset `free_space` or an unknown amount does not block the update. Exactly `size`
        // bytes free is enough.
        if (auto free = s.free_space ? s.free_space(*s.download_dir) : std::nullopt;
            free && *free < size)
            return std::unexpected(fmt::format("not enough free space in {} for the update: {} "
                                               "bytes needed, {} available",
                                               s.download_dir->string(), size, *free));
        return *s.download_dir / kPackageFile;
    }

    // The trusted comment's version must be the offered one, and newer than the running one.
    std::expected<void, std::string> check_signed_version(const MinisignSignature &signature,
                                                          const std::string &offered) const {
        auto version = signed_version(signature.trusted_comment);
        if (!version)
            return std::unexpected(
                std::string("the signature's trusted comment names no single version"));
        // Compared as text, so two spellings of equal precedence, such as "1.4.0" and "1.4.0+b1",
        // do not match.
        if (*version != offered)
            return std::unexpected(
                fmt::format("the package is signed as version {}, not {}", *version, offered));
        auto signed_semver = parse_semver(*version);
        // Equal counts as not newer: running 1.4.0 refuses a package signed as 1.4.0.
        if (!signed_semver || compare_semver(*signed_semver, running_) <= 0)
            return std::unexpected(
                fmt::format("the package's version {} is not newer than the running version {}",
                            *version, shared_->settings.current_version));
        return {};
    }

    std::shared_ptr<Shared> shared_;
    std::string feed_url_;
    MinisignPublicKey key_;
    SemVer running_;
};

} // namespace

vx::updater::UpdaterProvider make_updater_provider(UpdaterSettings settings) {
    // Created once, outside the lambda, so that all updaters of this provider see the same `busy`.
    // The settings are validated inside it, so a bad one surfaces as an error when an updater is
    // asked for.
    auto shared = std::make_shared<Shared>();
    shared->settings = std::move(settings);
    return [shared]() -> std::expected<std::shared_ptr<vx::updater::Updater>, std::string> {
        const auto &s = shared->settings;
        // Also keeps `front()` below from being called on an empty list.
        if (s.endpoints.size() != 1)
            return std::unexpected(
                fmt::format("the updater needs exactly one feed endpoint, {} are configured",
                            s.endpoints.size()));
        auto running = parse_semver(s.current_version);
        if (!running)
            return std::unexpected(
                fmt::format("the running version {} is not a semantic version", s.current_version));
        // The version is filled in first, so the checks below judge the address that is really
        // fetched.
        auto url = updater_url(s.endpoints.front(), s.current_version);
        if (auto allowed = http::check_url_allowed(url, s.allow_loopback_http); !allowed)
            return std::unexpected("refused update feed address: " + allowed.error());
        if (http::loopback_only_build())
            if (auto loopback = http::check_url_loopback(url); !loopback)
                return std::unexpected("refused update feed address: " + loopback.error());
        auto key = parse_public_key_base64(s.public_key);
        if (!key)
            return std::unexpected("invalid update public key: " + key.error());
        return std::make_shared<FeedUpdater>(shared, std::move(url), *key, std::move(*running));
    };
}

} // namespace vx::framework::updater
