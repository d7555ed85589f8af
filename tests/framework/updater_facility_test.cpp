// The updater facility behind the update commands, over a loopback feed: a signed package of a
// stand-in build is downloaded with progress, checked and installed; every bad package is refused
// with the installation left byte for byte as it was.
#include "framework/application.h"
#include "framework/updater_facility.h"
#include "framework/updater_impl.h"
#include "tests/support/eventually.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"
#include "tests/support/update_feed.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vx;
namespace vt = vx::testing;
using vx::framework::updater::make_updater_provider;
using vx::framework::updater::SteadyClock;
using vx::framework::updater::UpdaterSettings;

namespace {

// A loopback update server, an application and an installed version 0.2.4 in the application's
// temporary folder. The keys and paths are built from app.root(), and members are initialised in
// the order they are declared, so they must stay below app.
struct Feed {
    // Before the application, whose tasks use them until it has waited for them.
    vt::UpdateServer server;
    std::atomic<int> restarts{0};
    vt::TestApp app;
    vt::MinisignKeys keys = vt::make_minisign_keys(app.root() / "keys");
    std::filesystem::path install = app.root() / "apps" / "vx";
    std::filesystem::path executable = install / "vx-launcher";
    std::filesystem::path updates = app.root() / "data" / "updates";

    Feed() {
        vt::write_file(executable, "launcher 0.2.4");
        std::filesystem::permissions(executable, std::filesystem::perms(0755));
        vt::write_file(install / "resources" / "notes.txt", "old notes");
        // The list names what the launcher installed, folders included. A file in the folder that
        // is missing from it makes the updater refuse to replace the folder, so additions to this
        // installation belong in the list too.
        vt::write_installed_list(install, {"vx-launcher", "resources", "resources/notes.txt"});
        app.app().set_updater(make_updater_provider(settings()));
        // The text returned here is taken as the reason why the restart failed. A complete
        // installation therefore ends in "Restart failed: restart recorded", which the tests below
        // read as the sign of success.
        app.app().set_restart([this] {
            ++restarts;
            return std::string("restart recorded");
        });
    }

    // Each call builds a new copy, so a test can change one setting without touching the updater
    // the fixture has already set.
    UpdaterSettings settings() {
        UpdaterSettings s;
        s.endpoints = {vt::feed_endpoint(server)};
        s.public_key = keys.public_base64();
        s.current_version = "0.2.4";
        s.download_dir = updates;
        s.executable = executable;
        // The test server speaks plain http, which the updater refuses unless this is set.
        s.allow_loopback_http = true;
        return s;
    }

    // A stand-in build of `version`, packaged.
    static std::string package(const std::string &version, std::size_t padding = 0) {
        // The entries carry the same names as the installed list, so the new version replaces the
        // old one file for file. The padding does not compress, so the archive grows by about that
        // many bytes and the download takes several pieces.
        return vt::tar_gz(
            {{vt::TarEntry::Kind::File, "vx-launcher", "launcher " + version, "", 0755},
             {vt::TarEntry::Kind::Folder, "resources", "", "", 0755},
             {vt::TarEntry::Kind::File, "resources/notes.txt",
              "notes of " + version + vt::incompressible_bytes(padding), "", 0644}});
    }

    // Signs with the fixture's own key unless another is passed. The comment is signed along with
    // the package and is where the updater reads the version from.
    std::string sign(const std::string &bytes, const std::string &comment, bool legacy = false,
                     const vt::MinisignKeys *with = nullptr) {
        // This scratch file is overwritten by each call. It lies outside the apps folder, so
        // signing does not disturb the snapshots tests take there.
        auto file = app.root() / "to-sign.tar.gz";
        vt::write_file(file, bytes);
        return vt::minisign_sign(with ? *with : keys, file, comment, legacy);
    }

    // Bytes and signature come separately so that a test can publish a pair that does not match.
    // The reply shapes how the package is served, and extra adds or replaces fields of the feed's
    // answer, such as size or url.
    void offer(const std::string &version, const std::string &bytes, const std::string &signature,
               vt::Reply reply = {}, std::optional<std::string> notes = "Fixes",
               Json extra = Json::object()) {
        vt::publish_update(server, {version, bytes, signature, notes, std::move(extra)},
                           std::move(reply));
    }

    // An updater of these settings, changed by `change`.
    std::shared_ptr<vx::updater::Updater>
    updater_with(const std::function<void(UpdaterSettings &)> &change) {
        auto s = settings();
        change(s);
        // The provider is called at once, so a faulty setting shows up here. Callers get a null
        // pointer in that case and have to check it before use.
        auto made = make_updater_provider(std::move(s))();
        EXPECT_TRUE(made) << made.error();
        return made ? *made : nullptr;
    }
};

} // namespace

TEST(UpdaterFacility, ChecksDownloadsVerifiesAndInstallsAStandInBuild) {
    Feed f;
    // At least 200000 bytes in pieces of 16384 make 13 pieces or more, enough for several progress
    // events.
    auto bytes = Feed::package("0.2.5", 200000);
    vt::Reply pieces;
    pieces.piece_size = 16384;
    f.offer("0.2.5", bytes, f.sign(bytes, "timestamp:1\tfile:vx.tar.gz\tversion:0.2.5"), pieces);

    auto check = f.app.invoke("check_for_update");
    ASSERT_TRUE(check.ok) << check.json;
    EXPECT_EQ(check.json,
              R"({"available":true,"version":"0.2.5","mandatory":false,"notes":"Fixes"})");
    EXPECT_EQ(f.app.event_names(), std::vector<std::string>{"update:available"});
    // The query comes from the placeholder in the feed address, filled with the running version.
    auto feed_request = f.server.requests().at(0);
    EXPECT_EQ(feed_request.path, vt::kFeedPath);
    EXPECT_EQ(feed_request.params, (std::multimap<std::string, std::string>{{"current", "0.2.4"}}));
    EXPECT_EQ(feed_request.header("Accept"), "application/json");

    // The event of the check is cleared, so the list below holds just what the download emits.
    f.app.clear_events();
    EXPECT_EQ(error_text(f.app.invoke("download_and_install_update")),
              "Restart failed: restart recorded");
    EXPECT_EQ(f.restarts, 1);
    auto names = f.app.event_names();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names.back(), "update:ready");
    auto progress = f.app.payloads("update:download-progress");
    // Everything before the closing update:ready must be a progress event.
    ASSERT_EQ(progress.size(), names.size() - 1);
    std::uint64_t last = 0;
    for (const auto &p : progress) {
        // Strictly greater: an event that reports no new bytes would fail here. The count is a
        // running total, not the size of a piece.
        EXPECT_GT(p["bytesDownloaded"].get<std::uint64_t>(), last);
        last = p["bytesDownloaded"].get<std::uint64_t>();
        EXPECT_EQ(p["totalBytes"], bytes.size());
    }
    EXPECT_EQ(last, bytes.size());
    EXPECT_EQ(progress.back()["percent"], 100.0);
    auto package_request = f.server.requests().back();
    EXPECT_EQ(package_request.path, vt::package_path("0.2.5"));
    EXPECT_EQ(package_request.header("Accept"), "application/octet-stream");

    EXPECT_EQ(vt::read_file(f.executable), "launcher 0.2.5");
    // This relies on incompressible_bytes giving the same bytes for the same length, since the
    // package was built by an earlier call.
    EXPECT_EQ(vt::read_file(f.install / "resources" / "notes.txt"),
              "notes of 0.2.5" + vt::incompressible_bytes(200000));
    // The version that was replaced is kept beside the new one as vx.old.
    EXPECT_EQ(vt::read_file(f.app.root() / "apps" / "vx.old" / "vx-launcher"), "launcher 0.2.4");
    // The downloaded archive must be gone once it has been installed.
    EXPECT_TRUE(std::filesystem::is_empty(f.updates));
}

TEST(UpdaterFacility, ProgressWithoutContentLengthAndLegacySignatures) {
    Feed f;
    auto bytes = Feed::package("0.3.0", 100000);
    vt::Reply chunked;
    // A chunked answer carries no Content-Length, so the size of the package is not known from the
    // response.
    chunked.chunked = true;
    chunked.piece_size = 8192;
    // The last argument asks for a signature in the legacy form, which must be accepted as well.
    f.offer("0.3.0", bytes, f.sign(bytes, "version:0.3.0", true), chunked);
    EXPECT_EQ(error_text(f.app.invoke("download_and_install_update")),
              "Restart failed: restart recorded");
    auto progress = f.app.payloads("update:download-progress");
    ASSERT_GE(progress.size(), 2u);
    std::uint64_t last = 0;
    for (const auto &p : progress) {
        EXPECT_GT(p["bytesDownloaded"].get<std::uint64_t>(), last);
        last = p["bytesDownloaded"].get<std::uint64_t>();
        // With no announced length both the total and the percentage stay 0, while the byte count
        // still rises to the full size.
        EXPECT_EQ(p["totalBytes"], 0);
        EXPECT_EQ(p["percent"], 0.0);
    }
    EXPECT_EQ(last, bytes.size());
    EXPECT_EQ(vt::read_file(f.executable), "launcher 0.3.0");
}

TEST(UpdaterFacility, BadPackagesAreRefusedAndTheInstallationStaysAsItWas) {
    struct Case {
        std::string name;
        std::function<void(Feed &)> publish;
        // The error is only the start of the expected message. Some cases end in ": " because a
        // detail follows that the test does not fix.
        std::string error;
    };
    std::vector<Case> cases = {
        {"flipped byte",
         [](Feed &f) {
             auto bytes = Feed::package("0.2.5");
             auto signature = f.sign(bytes, "version:0.2.5");
             // Flipping one bit after signing keeps the length, so nothing but the signature can
             // tell the difference.
             bytes[bytes.size() / 2] ^= 0x01;
             f.offer("0.2.5", bytes, signature);
         },
         "the package's signature does not verify"},
        {"other key",
         [](Feed &f) {
             // The second key pair is made in a folder of its own, so the fixture's keys stay as
             // they are. The signature itself is sound; it belongs to a key the updater was not
             // given.
             auto other = vt::make_minisign_keys(f.app.root() / "other");
             auto bytes = Feed::package("0.2.5");
             f.offer("0.2.5", bytes, f.sign(bytes, "version:0.2.5", false, &other));
         },
         "the package is signed with another key"},
        {"edited trusted comment",
         [](Feed &f) {
             auto bytes = Feed::package("0.2.5");
             auto signature = f.sign(bytes, "version:0.2.3");
             // Both texts are 13 characters long, so only the version in the comment changes. The
             // signature over the package still holds, and the one over the comment must catch the
             // edit.
             signature.replace(signature.find("version:0.2.3"), 13, "version:0.2.5");
             f.offer("0.2.5", bytes, signature);
         },
         "the signature's trusted comment does not verify"},
        {"older version offered as newer",
         [](Feed &f) {
             auto bytes = Feed::package("0.2.3");
             // Package and signature are genuine and agree with each other. Only comparing the
             // signed version with the offered one shows that 0.2.3 is being passed off as 0.2.5.
             f.offer("0.2.5", bytes, f.sign(bytes, "version:0.2.3"));
         },
         "the package is signed as version 0.2.3, not 0.2.5"},
        {"no signed version",
         [](Feed &f) {
             auto bytes = Feed::package("0.2.5");
             // The signature verifies, but without a version in the signed comment there is
             // nothing to compare with the offer.
             f.offer("0.2.5", bytes, f.sign(bytes, "timestamp:1\tfile:vx.tar.gz"));
         },
         "the signature's trusted comment names no single version"},
        {"unreadable signature",
         [](Feed &f) { f.offer("0.2.5", Feed::package("0.2.5"), "RWQ signature"); },
         "the package's signature cannot be read: "},
        {"missing package",
         [](Feed &f) {
             auto bytes = Feed::package("0.2.5");
             f.offer("0.2.5", bytes, f.sign(bytes, "version:0.2.5"), vt::Reply::status_only(404));
         },
         "the package server answered with status 404"},
        {"cut download",
         [](Feed &f) {
             auto bytes = Feed::package("0.2.5", 100000);
             vt::Reply cut;
             // The connection ends after 1000 bytes of a package of more than 100000, so the
             // failure comes from the transfer, before any signature matters.
             cut.cut_after = 1000;
             f.offer("0.2.5", bytes, f.sign(bytes, "version:0.2.5"), cut);
         },
         "the package download failed: "},
    };
    for (const auto &c : cases) {
        Feed f;
        c.publish(f);
        // Taken after publishing and before the command, so a difference later can only come from
        // the update attempt.
        auto before = folder_snapshot(f.app.root() / "apps");
        auto error = error_text(f.app.invoke("download_and_install_update"));
        // rfind with position 0 matches only at the very start, so this is a prefix test.
        EXPECT_EQ(error.rfind("Download/install failed: " + c.error, 0), 0u)
            << c.name << ": " << error;
        EXPECT_EQ(folder_snapshot(f.app.root() / "apps"), before) << c.name;
        EXPECT_TRUE(f.app.payloads("update:ready").empty()) << c.name;
        EXPECT_EQ(f.restarts, 0) << c.name;
        // The download folder may not exist at all, if the refusal came before anything was to be
        // stored.
        EXPECT_TRUE(!std::filesystem::exists(f.updates) || std::filesystem::is_empty(f.updates))
            << c.name;
    }
}

TEST(UpdaterFacility, ASecondDownloadWhileOneRunsIsRefused) {
    Feed f;
    auto bytes = Feed::package("0.2.5", 50000);
    // The server waits at this gate before each piece, which keeps the first download running for
    // as long as the test needs.
    auto gate = std::make_shared<vt::Gate>();
    vt::Reply held;
    held.piece_size = 10000;
    held.gate = gate;
    f.offer("0.2.5", bytes, f.sign(bytes, "version:0.2.5"), held);

    // The command returns only when the download is over, so it needs a thread of its own while
    // the test sends the second one.
    auto first =
        std::async(std::launch::async, [&] { return f.app.invoke("download_and_install_update"); });
    // Waits until the server is held with no piece sent. Without this the second command could
    // arrive first and become the running download.
    ASSERT_TRUE(gate->wait_until_waiting(0));
    EXPECT_EQ(error_text(f.app.invoke("download_and_install_update")),
              "Download/install failed: an update download is already running");
    gate->open_all();
    EXPECT_EQ(error_text(first.get()), "Restart failed: restart recorded");
    EXPECT_EQ(vt::read_file(f.executable), "launcher 0.2.5");
    // Installed and waiting for the restart: nothing is downloaded over it again.
    EXPECT_EQ(error_text(f.app.invoke("download_and_install_update")),
              "Download/install failed: an update download is already running");
    // Three commands were sent, and the package was fetched once.
    EXPECT_EQ(f.server.request_count(vt::package_path("0.2.5")), 1u);
}

TEST(UpdaterFacility, PlainHttpAndBadConfigurationsAreRefused) {
    Feed f;
    auto settings = f.settings();
    settings.allow_loopback_http = false;
    // This replaces the updater the fixture had set. The refusal happens while the updater is
    // being made, before a request is sent, hence "Failed to get updater".
    f.app.app().set_updater(make_updater_provider(settings));
    EXPECT_EQ(error_text(f.app.invoke("check_for_update")),
              "Failed to get updater: refused update feed address: refused plain http: " +
                  f.server.url(vt::kFeedPath) + "?current=0.2.4");

    // An https feed whose package would come over plain http.
    settings.endpoints = {
        "https://127.0.0.1:1/api/v2/launcher/update-check?current={{current_version}}"};
    // Making an updater only examines the feed address and does not connect, so nothing has to
    // listen on port 1. Plain http is still refused in these settings.
    auto updater = make_updater_provider(settings)();
    ASSERT_TRUE(updater) << updater.error();
    // The offer is filled in by hand because this feed cannot be asked. It needs no signature,
    // since the address is judged before the package is fetched.
    vx::updater::Update update;
    update.version = "0.2.5";
    update.package_url = f.server.url(vt::package_path("0.2.5"));
    auto refused = (*updater)->download_and_install(update, {}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "refused package address: refused plain http: " + update.package_url);
    EXPECT_EQ(f.server.request_count(vt::package_path("0.2.5")), 0u);

    struct Bad {
        std::function<void(UpdaterSettings &)> change;
        std::string error;
    } bad[] = {
        {[](UpdaterSettings &s) { s.public_key = ""; }, "invalid update public key: "},
        {[](UpdaterSettings &s) { s.public_key = "bm90IGEga2V5"; }, "invalid update public key: "},
        {[](UpdaterSettings &s) { s.endpoints.clear(); },
         "the updater needs exactly one feed endpoint, 0 are configured"},
        {[](UpdaterSettings &s) { s.endpoints.push_back(s.endpoints.front()); },
         "the updater needs exactly one feed endpoint, 2 are configured"},
        {[](UpdaterSettings &s) { s.endpoints = {"ftp://x/feed"}; },
         "refused update feed address: refused scheme: ftp"},
    };
    for (const auto &b : bad) {
        // Each case starts from working settings and spoils one of them, so the error can be
        // traced to that change.
        auto s = f.settings();
        b.change(s);
        auto got = make_updater_provider(s)();
        // These faults must show when the provider is called, before there is an updater that
        // could be asked for anything.
        ASSERT_FALSE(got) << b.error;
        EXPECT_EQ(got.error().rfind(b.error, 0), 0u) << got.error();
    }
}

TEST(UpdaterFacility, TheFeedAndKeyCanBeReplacedOnlyInTestBuilds) {
    Feed f;
    auto bytes = Feed::package("0.2.5");
    f.offer("0.2.5", bytes, f.sign(bytes, "version:0.2.5"));
    // Both variables describe the loopback feed, while the configuration below names a host under
    // .invalid, a domain reserved never to resolve. A successful check can therefore only come
    // from the variables.
    vt::ScopedEnv endpoint("VX_TEST_UPDATE_ENDPOINT", vt::feed_endpoint(f.server));
    vt::ScopedEnv key("VX_TEST_UPDATE_PUBKEY", f.keys.public_base64());
    framework::UpdaterConfig context;
    context.endpoints = {
        "https://api.vexmoor.invalid/api/v2/launcher/update-check?current={{current_version}}"};
    context.public_key = "";
    framework::install_updater_facility(f.app.app(), context, {});
    auto reply = f.app.invoke("check_for_update");
#ifdef VX_TEST_BUILD
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(Json::parse(reply.json)["version"], "0.2.5");
#else
    // Without test support the variables are ignored and the configured key is used, which is
    // refused before the feed address is ever contacted.
    EXPECT_EQ(error_text(reply).rfind("Failed to get updater: invalid update public key", 0), 0u);
#endif
}

TEST(UpdaterFacility, ThePackageSizeTheFeedGivesBoundsTheDownload) {
    struct Case {
        std::string name;
        std::function<void(Feed &, const std::string &bytes)> publish;
        std::function<std::string(const Feed &, std::size_t size)> error;
        // False for refusals that must come from the feed's answer or the local disk alone, before
        // the package is requested.
        bool fetched = true; // whether the package was asked for at all
    };
    // Builds a publisher whose feed entry differs from the true package size by delta: -100 makes
    // the feed promise 100 bytes too few, 100 promises 100 too many. The size is made signed first
    // so that a negative delta is added as such.
    auto sized = [](std::int64_t delta) {
        return [delta](Feed &f, const std::string &bytes) {
            f.offer("0.2.5", bytes, f.sign(bytes, "version:0.2.5"), {}, "Fixes",
                    {{"size", static_cast<std::int64_t>(bytes.size()) + delta}});
        };
    };
    std::vector<Case> cases = {
        {"announces more than the feed gives", sized(-100),
         [](const Feed &, std::size_t size) {
             return fmt::format("Download/install failed: the package server announces {} bytes, "
                                "more than the {} the update feed gives",
                                size, size - 100);
         }},
        {"sends more than the feed gives, without announcing it",
         [](Feed &f, const std::string &bytes) {
             vt::Reply chunked;
             // Without an announced length the excess cannot be seen in the headers; it has to be
             // noticed while the bytes are counted.
             chunked.chunked = true;
             chunked.piece_size = 4096;
             f.offer("0.2.5", bytes, f.sign(bytes, "version:0.2.5"), chunked, "Fixes",
                     {{"size", bytes.size() - 100}});
         },
         [](const Feed &, std::size_t size) {
             return fmt::format("Download/install failed: the package is larger than the {} bytes "
                                "the update feed gives",
                                size - 100);
         }},
        {"sends less than the feed gives", sized(100),
         [](const Feed &, std::size_t size) {
             // Here the transfer ends normally, so the shortfall can be told only once the whole
             // body has arrived.
             return fmt::format("Download/install failed: the package has {} bytes, not the {} the "
                                "update feed gives",
                                size, size + 100);
         }},
        {"larger than the limit",
         [](Feed &f, const std::string &bytes) {
             f.offer("0.2.5", bytes, f.sign(bytes, "version:0.2.5"));
             f.app.app().set_updater(make_updater_provider([&] {
                 auto s = f.settings();
                 // The limit is one byte below the real size, the smallest excess there can be. It
                 // is applied to the feed's answer, so the error speaks of the check and not of
                 // the download.
                 s.max_package_bytes = bytes.size() - 1;
                 return s;
             }()));
         },
         [](const Feed &, std::size_t size) {
             return fmt::format("Update check failed: the update feed's package of {} bytes is "
                                "larger than the limit of {} bytes",
                                size, size - 1);
         },
         false},
        {"more than the free space",
         [](Feed &f, const std::string &bytes) {
             f.offer("0.2.5", bytes, f.sign(bytes, "version:0.2.5"));
             f.app.app().set_updater(make_updater_provider([&] {
                 auto s = f.settings();
                 // The free space is a function in the settings, so the test can claim 1000 bytes
                 // without filling a disk. The package has more than 50000.
                 s.free_space = [](const std::filesystem::path &) { return 1000; };
                 return s;
             }()));
         },
         [](const Feed &f, std::size_t size) {
             return fmt::format("Download/install failed: not enough free space in {} for the "
                                "update: {} bytes needed, 1000 available",
                                f.updates.string(), size);
         },
         false},
    };
    for (const auto &c : cases) {
        Feed f;
        auto bytes = Feed::package("0.2.5", 50000);
        // Publishing may also put another updater in place, so it has to come before the command.
        c.publish(f, bytes);
        auto before = folder_snapshot(f.app.root() / "apps");
        EXPECT_EQ(error_text(f.app.invoke("download_and_install_update")), c.error(f, bytes.size()))
            << c.name;
        EXPECT_EQ(folder_snapshot(f.app.root() / "apps"), before) << c.name;
        EXPECT_TRUE(!std::filesystem::exists(f.updates) || std::filesystem::is_empty(f.updates))
            << c.name;
        // Counts requests for the package only; the request for the feed is made in every case.
        EXPECT_EQ(f.server.request_count(vt::package_path("0.2.5")), c.fetched ? 1u : 0u) << c.name;
    }
}

// The limit is 1024 bytes a second over 60 seconds, or 61440 bytes. A download that brings less
// within that time ends, and the clock is the test's own, so nobody waits a minute. The third case
// delivers 1024 * 61 = 62464 bytes, just above the limit, and goes on.
TEST(UpdaterFacility, ADownloadThatAllButStopsEndsOnTheUpdatersClock) {
    struct Case {
        std::string name;
        bool silent;             // no answer at all, else pieces behind a gate
        std::size_t first_piece; // what arrives before the clock moves on
        bool ends;
    } cases[] = {
        {"no answer", true, 0, true},
        {"a piece, then silence", false, 1000, true},
        {"enough for the whole window", false, 1024 * 61, false},
    };
    for (const auto &c : cases) {
        Feed f;
        auto bytes = Feed::package("0.2.5", 200000);
        auto gate = std::make_shared<vt::Gate>();
        vt::Reply reply = vt::Reply::silent();
        if (!c.silent) {
            reply = {};
            reply.piece_size = c.first_piece;
            reply.gate = gate;
        }
        f.offer("0.2.5", bytes, f.sign(bytes, "version:0.2.5"), reply);
        // Atomic because the download reads it on another thread while the test moves it forward.
        std::atomic<int> seconds{0};
        auto start = SteadyClock::now();
        auto updater = f.updater_with([&](UpdaterSettings &s) {
            // The clock stands still until seconds changes. It refers to start and seconds, which
            // are declared before the updater and so outlive it.
            s.clock = [&] { return start + std::chrono::seconds(seconds.load()); };
        });
        ASSERT_TRUE(updater);
        auto update = updater->check();
        ASSERT_TRUE(update && *update) << c.name;
        auto done = std::async(std::launch::async,
                               [&] { return updater->download_and_install(**update, {}, {}); });
        if (c.silent) {
            // The clock may move only after the request has arrived. Moved earlier, the download
            // would begin at the later time and never see 60 seconds pass.
            ASSERT_TRUE(vt::eventually(
                [&] { return f.server.request_count(vt::package_path("0.2.5")) == 1; }));
        } else {
            gate->open(1);
            // One piece has been let through and the server now waits to send the second, so the
            // first is on its way before the clock jumps.
            ASSERT_TRUE(gate->wait_until_waiting(1)) << c.name;
        }
        // One second past the window of 60.
        seconds = 61;
        if (c.ends) {
            auto result = done.get();
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), "the package download stalled: less than 1024 bytes a "
                                      "second for 60 seconds")
                << c.name;
        } else {
            gate->open_all();
            auto result = done.get();
            // The message is built only when the expectation fails, so error() is not read from a
            // successful result.
            EXPECT_TRUE(result) << c.name << ": " << result.error();
        }
        // Done before the feed goes away, since in the ended cases the server may still be held at
        // the gate.
        gate->shut();
    }
}

TEST(UpdaterFacility, APackageNotNewerThanTheRunningVersionIsRefused) {
    // The feed refuses such offers itself; an updater asked directly still checks the package.
    for (std::string version : {"0.2.4", "0.2.4-rc.1", "0.1.9"}) {
        Feed f;
        auto bytes = Feed::package(version);
        // The signature names the same version as the offer, so the order of the versions is the
        // one thing left to refuse.
        f.offer(version, bytes, f.sign(bytes, "version:" + version));
        auto updater = f.updater_with([](UpdaterSettings &) {});
        ASSERT_TRUE(updater);
        vx::updater::Update update;
        update.version = version;
        update.package_url = f.server.url(vt::package_path(version));
        // Size and signature are both right, which lets the attempt get as far as the comparison
        // with the running version.
        update.package_size = bytes.size();
        update.signature = f.sign(bytes, "version:" + version);
        auto before = folder_snapshot(f.app.root() / "apps");
        auto refused = updater->download_and_install(update, {}, {});
        ASSERT_FALSE(refused) << version;
        EXPECT_EQ(refused.error(), "the package's version " + version +
                                       " is not newer than the running version 0.2.4");
        EXPECT_EQ(folder_snapshot(f.app.root() / "apps"), before) << version;
    }
}

TEST(UpdaterFacility, TestBuildsAskNoHostButLoopbackOnes) {
#ifndef VX_TEST_BUILD
    GTEST_SKIP() << "release builds have no loopback rule";
#else
    const std::string production =
        "https://api.vexmoor.invalid/api/v2/launcher/update-check?current={{current_version}}";
    struct Case {
        std::string name;
        // Chooses whether the environment points the feed at the loopback server or leaves the
        // configured production address in force.
        bool loopback_feed;
        std::function<void(Feed &, const std::string &bytes)> publish;
        std::string command;
        std::string error;
    };
    std::vector<Case> cases = {
        {"the feed", false, [](Feed &, const std::string &) {}, "check_for_update",
         "Failed to get updater: refused update feed address: refused a host that is not "
         "loopback: api.vexmoor.invalid"},
        {"the package", true,
         [](Feed &f, const std::string &bytes) {
             // The feed itself is on loopback and answers normally; its url field sends the
             // download to another host.
             f.offer("0.2.5", bytes, f.sign(bytes, "version:0.2.5"), {}, "Fixes",
                     {{"url", "https://updates.vexmoor.invalid/vx-launcher-0.2.5.tar.gz"}});
         },
         "download_and_install_update",
         "Download/install failed: refused package address: refused a host that is not "
         "loopback: updates.vexmoor.invalid"},
        // Refused by the rule every HTTP client of a test build follows. The download starts only
        // for an installation in a folder of its own, which this test program's is not: the
        // fixture's updater installs into its own folder.
        {"a redirect of the package", true,
         [](Feed &f, const std::string &bytes) {
             f.offer("0.2.5", bytes, f.sign(bytes, "version:0.2.5"));
             // Registered after the offer, so the package path now answers with a redirect instead
             // of the package. The first address passes the check, and the refusal has to come
             // when the redirect is followed.
             f.server.on(vt::package_path("0.2.5"),
                         vt::Reply::redirect("https://cdn.vexmoor.invalid/p.tar.gz"));
             // This runs after install_updater_facility below and so takes the place of the
             // updater set there.
             f.app.app().set_updater(make_updater_provider(f.settings()));
         },
         "download_and_install_update",
         "Download/install failed: the package download failed: refused a host that is not "
         "loopback: cdn.vexmoor.invalid"},
    };
    for (const auto &c : cases) {
        Feed f;
        vt::ScopedEnv endpoint("VX_TEST_UPDATE_ENDPOINT",
                               c.loopback_feed ? std::optional(vt::feed_endpoint(f.server))
                                               : std::nullopt);
        vt::ScopedEnv key("VX_TEST_UPDATE_PUBKEY", f.keys.public_base64());
        vt::LogCapture logs;
        // The address and key in this configuration are the production ones; where the variables
        // are set, they take precedence.
        framework::install_updater_facility(f.app.app(), {{production}, ""}, {});
        // Has to follow the installation of the facility, because the redirect case sets an
        // updater of its own.
        c.publish(f, Feed::package("0.2.5"));
        EXPECT_EQ(error_text(f.app.invoke(c.command)), c.error) << c.name;
        auto warnings = logs.lines("vx_framework::updater");
        // The warning belongs to a feed that is off loopback from the start. A refused package or
        // redirect is reported by the command alone.
        if (c.loopback_feed) {
            EXPECT_TRUE(warnings.empty()) << c.name << ": " << logs.all_text();
        } else {
            EXPECT_EQ(warnings, std::vector<std::string>{
                                    "WARN test build: update checks are refused, the update feed "
                                    "https://api.vexmoor.invalid/api/v2/launcher/"
                                    "update-check?current=0.2.4 is not on a loopback host"});
        }
    }
#endif
}

TEST(UpdaterFacilityDeathTest, TheApplicationPointsTheFeedAtTheTestApiBeforeAnythingAsksIt) {
#ifndef VX_TEST_BUILD
    GTEST_SKIP() << "only test builds take their endpoints from the environment";
#else
    // "fast": the child is forked here and reaches the listener this process holds.
    GTEST_FLAG_SET(death_test_style, "fast");
    // A loopback listener that counts the connections made to it and ends each at once.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // The port is left at 0, so the system picks a free one, which getsockname reads back further
    // down.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    std::atomic<int> connections{0};
    std::thread acceptor([&] {
        // A connection is counted before it is closed, so the count is complete by the time the
        // child sees its connection end. Closing it at once makes the check fail quickly instead
        // of waiting. The loop ends when accept fails.
        for (int peer; (peer = ::accept(listener, nullptr, nullptr)) >= 0; ::close(peer))
            ++connections;
    });

    vt::TempDir dir;
    vt::ScopedEnv api("VX_TEST_API_BASE",
                      fmt::format("https://127.0.0.1:{}/api/v2", ntohs(address.sin_port)));
    // Left unset so that the feed address can come only from the test API base.
    vt::ScopedEnv endpoint("VX_TEST_UPDATE_ENDPOINT", std::nullopt);
    // The child runs the real start-up, so its data and runtime folders are moved into the
    // temporary folder.
    vt::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    vt::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").string());
    auto key = vt::make_minisign_keys(dir / "keys").public_base64();
    // Runs in the forked child. Exit code 0 means the feed was asked, 2 that there was no updater,
    // and 3 that run returned before the step below was reached.
    auto start_launcher = [&key] {
        framework::Context context;
        context.identity = {"Vexmoor Launcher", "0.2.4", "com.vexmoor.launcher", "vx-launcher"};
        context.updater.endpoints = {
            "https://api.vexmoor.invalid/api/v2/launcher/update-check?current={{current_version}}"};
        context.updater.public_key = key;
        framework::Builder builder;
        // The first thing after the facilities are set up: ask the feed, then stop.
        builder.updater().manage([](AppHandle &app) {
            auto updater = app.updater();
            if (!updater) {
                std::fprintf(stderr, "no updater: %s\n", updater.error().c_str());
                std::_Exit(2);
            }
            (void)(*updater)->check();
            // The result of the check does not matter; the connection it made does. _Exit leaves
            // without running destructors, which in the child would include objects tied to
            // threads that exist only in the parent.
            std::_Exit(0);
        });
        (void)builder.run(std::move(context));
        std::_Exit(3);
    };
    // The configured host cannot resolve, so the exit code alone would not show where the check
    // went. The connection count afterwards does.
    EXPECT_EXIT(start_launcher(), ::testing::ExitedWithCode(0), "");
    ::shutdown(listener, SHUT_RDWR);
    // The shutdown above wakes the blocked accept with an error. Without it the join would wait
    // forever, and closing the socket first could leave the thread using a descriptor that is no
    // longer its own.
    acceptor.join();
    ::close(listener);
    EXPECT_EQ(connections, 1);
#endif
}

TEST(UpdaterFacility, AFeedAnswerBeyondItsLimitIsRefusedAsItArrives) {
    constexpr std::uint64_t kFeedLimit = 1048576;
    // What the server can hand over beyond what the client reads: the sender's and the receiver's
    // socket buffers at their largest, and a piece of the endless body.
    auto largest = [](const char *file) {
        // These kernel files hold three numbers, the smallest, the default and the largest buffer
        // size; the third is the one wanted.
        std::istringstream in(vt::read_file(file));
        std::uint64_t least = 0, usual = 0, most = 0;
        in >> least >> usual >> most;
        return most;
    };
    // The 1 MiB at the end leaves room for the piece of the body being sent.
    const std::uint64_t bound = kFeedLimit + largest("/proc/sys/net/ipv4/tcp_wmem") +
                                largest("/proc/sys/net/ipv4/tcp_rmem") + (1u << 20);
    // Once without an announced length, so the excess shows up only while reading, and once with
    // 2^40 bytes announced, far beyond the limit. Both must give the same error.
    for (auto announced : {std::optional<std::uint64_t>{}, std::optional(std::uint64_t{1} << 40)}) {
        Feed f;
        auto reply = vt::Reply::endless(announced);
        // A client without a limit reads on to this cut.
        reply.cut_after = 2 * bound;
        f.server.on(std::string(vt::kFeedPath), reply);
        EXPECT_EQ(error_text(f.app.invoke("check_for_update")),
                  "Update check failed: the update feed's answer is larger than the limit of "
                  "1048576 bytes");
        EXPECT_TRUE(f.app.event_names().empty());
        // Bounds what the server managed to send, which shows that the client stopped reading and
        // did not merely discard the rest. A client that read to the cut would double this figure.
        EXPECT_LE(f.server.bytes_sent(vt::kFeedPath), bound) << announced.has_value();
    }
}

TEST(UpdaterFacility, AFolderThatIsNotTheLaunchersOwnIsRefusedBeforeAnythingIsFetched) {
    Feed f;
    auto bytes = Feed::package("0.2.5", 50000);
    // The offer and its signature are in order, so the extra file added next is the only reason
    // for a refusal.
    f.offer("0.2.5", bytes, f.sign(bytes, "version:0.2.5"), {}, "This update is mandatory.");
    // This name is not in the list the fixture wrote, so the folder no longer counts as the
    // launcher's own.
    vt::write_file(f.install / "holiday.jpg", "photo");
    // Beside it, a new version planted by hand, named as an earlier build's swap named its own.
    vt::write_file(f.app.root() / "apps" / ".vx.incoming" / "vx-launcher", "#!/bin/sh\n");
    auto before = folder_snapshot(f.app.root() / "apps");
    // A mandatory offer cannot be dismissed: the player tries again, and again.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(error_text(f.app.invoke("download_and_install_update")),
                  "Download/install failed: cannot update in place: " + f.install.string() +
                      " holds holiday.jpg, which the launcher did not install; the launcher "
                      "updates itself only from a folder of its own");
    // The feed was asked, but the folder is examined before the package is requested.
    EXPECT_EQ(f.server.request_count(vt::package_path("0.2.5")), 0u);
    EXPECT_TRUE(f.app.payloads("update:download-progress").empty());
    EXPECT_TRUE(!std::filesystem::exists(f.updates) || std::filesystem::is_empty(f.updates));
    EXPECT_EQ(folder_snapshot(f.app.root() / "apps"), before);
}

TEST(UpdaterFacility, APackageBodyGoingOnPastTheFeedsSizeEndsThere) {
    Feed f;
    auto bytes = Feed::package("0.2.5", 50000);
    // The package and then more, without a Content-Length, one piece whenever the test lets it.
    constexpr std::size_t kPiece = 4096;
    // The gate counts pieces, so the test decides exactly how far past the promised size the body
    // may go.
    auto gate = std::make_shared<vt::Gate>();
    vt::Reply going_on;
    going_on.chunked = true;
    going_on.piece_size = kPiece;
    going_on.gate = gate;
    // The feed's size and the signature cover the package alone; the body served has another 1 MiB
    // behind it.
    f.offer("0.2.5", bytes + vt::incompressible_bytes(1 << 20), f.sign(bytes, "version:0.2.5"),
            going_on, "Fixes", {{"size", bytes.size()}});
    auto updater = f.updater_with([](UpdaterSettings &) {});
    ASSERT_TRUE(updater);
    auto update = updater->check();
    ASSERT_TRUE(update && *update);
    // The progress callback adds to this on the download's thread, hence the atomic.
    std::atomic<std::uint64_t> reported{0};
    auto done = std::async(std::launch::async, [&] {
        return updater->download_and_install(
            **update, [&](std::uint64_t piece, std::optional<std::uint64_t>) { reported += piece; },
            {});
    });
    // Just enough pieces to pass the size; the server holds the rest back. The download must end
    // on its own, not wait for the server to go on.
    gate->open(bytes.size() / kPiece + 1);
    // A package of 51000 bytes, for example, gets 51000 / 4096 + 1 = 13 pieces, or 53248 bytes,
    // which is past the promised size while most of the body is still held back.
    bool ended = done.wait_for(vt::kWaitLimit) == std::future_status::ready;
    gate->shut();
    // The result is collected before ended is asserted. An early return would otherwise block in
    // the future's destructor, which waits for the task.
    auto result = done.get();
    ASSERT_TRUE(ended) << "the download waited for more than the feed's size";
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), fmt::format("the package is larger than the {} bytes the update "
                                          "feed gives",
                                          bytes.size()));
    // Bytes beyond the promised size must not be reported as progress, although they did arrive.
    EXPECT_LE(reported.load(), bytes.size());
    EXPECT_EQ(vt::read_file(f.executable), "launcher 0.2.4");
    EXPECT_TRUE(std::filesystem::is_empty(f.updates));
}

TEST(UpdaterFacility, AFolderPlantedBesideTheInstallationIsLeftAloneByTheUpdate) {
    Feed f;
    auto apps = f.app.root() / "apps";
    // Named as the swap of earlier builds named a new version waiting to move in, and the
    // version it replaced, which would have taken the rollback copy's place.
    for (const char *name : {".vx.incoming", ".vx.outgoing"}) {
        vt::write_file(apps / name / "vx-launcher", "#!/bin/sh\necho not the launcher\n");
        std::filesystem::permissions(apps / name / "vx-launcher", std::filesystem::perms(0755));
    }
    // With a list of its own, this folder looks like a proper installation and could be mistaken
    // for a version to keep.
    vt::write_installed_list(apps / ".vx.outgoing", {"vx-launcher"});
    // A rollback copy from an earlier update is already there, so this update has to replace it.
    vt::write_file(apps / "vx.old" / "vx-launcher", "launcher 0.2.3");
    vt::write_installed_list(apps / "vx.old", {"vx-launcher"});
    // Both snapshots are taken after the folders are complete and compared once the update is
    // done.
    auto planted_in = folder_snapshot(apps / ".vx.incoming");
    auto planted_out = folder_snapshot(apps / ".vx.outgoing");
    auto bytes = Feed::package("0.2.5");
    f.offer("0.2.5", bytes, f.sign(bytes, "version:0.2.5"));

    EXPECT_EQ(error_text(f.app.invoke("download_and_install_update")),
              "Restart failed: restart recorded");
    EXPECT_EQ(vt::read_file(f.executable), "launcher 0.2.5");
    // The older copy 0.2.3 has given way to 0.2.4, the version that was running, and not to the
    // planted one.
    EXPECT_EQ(vt::read_file(apps / "vx.old" / "vx-launcher"), "launcher 0.2.4");
    EXPECT_EQ(folder_snapshot(apps / ".vx.incoming"), planted_in);
    EXPECT_EQ(folder_snapshot(apps / ".vx.outgoing"), planted_out);
    // The full listing also shows that the swap left no working folder of its own behind.
    EXPECT_EQ(names_in(apps),
              (std::vector<std::string>{".vx.incoming", ".vx.outgoing", "vx", "vx.old"}));
}
