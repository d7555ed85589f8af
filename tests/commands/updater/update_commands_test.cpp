// check_for_update and download_and_install_update against a scripted updater facility: the
// answers, the texts, the events and their order, and the `mandatory` rule.
#include "commands/updater/update_commands.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace vx;
namespace vt = vx::testing;
using vx::commands::updater::download_and_install_update;

namespace {

constexpr const char *kUpdaterLog = "vx_launcher_lib::commands::updater";

// Holds what the fake updater will answer and counts how often it was asked. A test owns it and
// may change it between commands; the next command then sees the new values. The counters are
// atomic so they can be raised on a different thread from the one that reads them.
struct Script {
    // Three outcomes fit in here: an error text, an empty optional for "nothing newer", which is
    // the default, and an update on offer.
    std::expected<std::optional<updater::Update>, std::string> check = std::nullopt;
    // Each pair is the length of one downloaded piece and the total size, which is empty when the
    // download did not announce one.
    std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> pieces;
    std::optional<std::string> install_error;
    std::atomic<int> checks{0};
    std::atomic<int> installs{0};
};

// Keeps only a reference, because a new instance is made each time the factory runs; anything that
// must last across commands lives in the Script.
class ScriptedUpdater final : public updater::Updater {
public:
    explicit ScriptedUpdater(Script &script) : script_(script) {}
    std::expected<std::optional<updater::Update>, std::string> check() override {
        ++script_.checks;
        return script_.check;
    }
    std::expected<void, std::string>
    download_and_install(const updater::Update &, const updater::ChunkFn &on_chunk,
                         const updater::FinishFn &on_finish) override {
        // Counted before anything can fail, so an install that ends in an error counts too.
        ++script_.installs;
        for (auto [length, total] : script_.pieces)
            on_chunk(length, total);
        // The error comes after the pieces and before `on_finish`, like a package that arrived in
        // full but was then rejected. Progress is therefore reported even for a failed install,
        // but the finish is not.
        if (script_.install_error)
            return std::unexpected(*script_.install_error);
        on_finish();
        return {};
    }

private:
    Script &script_;
};

// Registers a factory, not an updater. The script is captured by reference, so it has to stay
// alive for as long as commands may run.
void use(vt::TestApp &app, Script &script) {
    app.app().set_updater(
        [&script]() -> std::expected<std::shared_ptr<updater::Updater>, std::string> {
            return std::make_shared<ScriptedUpdater>(script);
        });
}

// The package address is only a filler, as the scripted updater ignores the update it is handed
// and downloads nothing.
updater::Update offered(std::string version, std::optional<std::string> notes,
                        std::optional<bool> mandatory = std::nullopt) {
    updater::Update u;
    u.version = std::move(version);
    u.notes = std::move(notes);
    u.mandatory = mandatory;
    u.package_url = "https://example.invalid/p.tar.gz";
    return u;
}

} // namespace

TEST(CheckForUpdate, NoNewerVersionAnswersNothingAndEmitsNothing) {
    vt::TestApp app;
    Script script;
    use(app, script);
    vt::LogCapture logs;
    auto reply = app.invoke("check_for_update");
    ASSERT_TRUE(reply.ok) << reply.json;
    // Fields without a value are sent as null, not left out, so the page gets the same four keys
    // in both cases.
    EXPECT_EQ(reply.json, R"({"available":false,"version":null,"mandatory":false,"notes":null})");
    EXPECT_TRUE(app.events().empty());
    EXPECT_EQ(logs.lines(kUpdaterLog), std::vector<std::string>{"INFO No update available"});
}

TEST(CheckForUpdate, AnOfferIsAnnouncedBeforeTheAnswerAndEachCheckAsksTheFeed) {
    vt::TestApp app;
    Script script;
    // No flag is given, so the `mandatory` true below comes from the word in the notes.
    script.check = offered("0.2.5", "This update is mandatory.");
    use(app, script);
    vt::LogCapture logs;
    auto reply = app.invoke("check_for_update");
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(
        reply.json,
        R"({"available":true,"version":"0.2.5","mandatory":true,"notes":"This update is mandatory."})");
    auto events = app.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "update:available");
    // The event payload has its keys in alphabetical order and no `available`, unlike the answer.
    // The comparison is on text, so the order counts.
    EXPECT_EQ(to_compact(events[0].payload),
              R"({"mandatory":true,"notes":"This update is mandatory.","version":"0.2.5"})");
    EXPECT_EQ(logs.lines(kUpdaterLog),
              std::vector<std::string>{"INFO Update available: v0.2.5 (mandatory=true)"});

    // A dismissed version is still reported and announced.
    EXPECT_EQ(app.invoke("dismiss_update", {{"version", "0.2.5"}}).json, "null");
    EXPECT_TRUE(app.invoke("check_for_update").ok);
    EXPECT_EQ(app.payloads("update:available").size(), 2u);
    // Two commands made two checks, so the first result was not kept and reused.
    EXPECT_EQ(script.checks, 2);
}

// A flag, true or false, decides alone. Without one, the notes are searched for lower-case
// "mandatory" anywhere in the text: "Mandatory fixes" gives false because of its capital, while
// "non-mandatory fixes" gives true because it contains the word. No notes and no flag give false.
TEST(CheckForUpdate, MandatoryComesFromTheFeedFlagElseFromTheNotes) {
    struct Case {
        std::optional<std::string> notes;
        std::optional<bool> flag;
        bool mandatory;
    } cases[] = {
        {"Mandatory fixes", std::nullopt, false},
        {"non-mandatory fixes", std::nullopt, true},
        {"mandatory", std::nullopt, true},
        {std::nullopt, std::nullopt, false},
        {"non-mandatory fixes", false, false},
        {std::nullopt, true, true},
        {"Security fix", true, true},
    };
    for (const auto &c : cases) {
        // A fresh app for each case keeps the events apart, so `at(0)` below is the announcement
        // of this case.
        vt::TestApp app;
        Script script;
        script.check = offered("1.0.0", c.notes, c.flag);
        use(app, script);
        auto reply = app.invoke("check_for_update");
        ASSERT_TRUE(reply.ok) << reply.json;
        auto answer = Json::parse(reply.json);
        EXPECT_EQ(answer["mandatory"], c.mandatory) << c.notes.value_or("(none)");
        EXPECT_EQ(answer["notes"], c.notes ? Json(*c.notes) : Json(nullptr));
        EXPECT_EQ(app.payloads("update:available").at(0)["mandatory"], c.mandatory);
    }
}

TEST(CheckForUpdate, FailuresAnswerTheirTexts) {
    vt::TestApp app;
    // Nothing has been registered on this app yet, so the command fails before any check can be
    // made.
    EXPECT_EQ(error_text(app.invoke("check_for_update")),
              "Failed to get updater: the updater facility is not registered");
    app.app().set_updater([]() -> std::expected<std::shared_ptr<updater::Updater>, std::string> {
        return std::unexpected(std::string("invalid update public key: not valid Base64"));
    });
    EXPECT_EQ(error_text(app.invoke("check_for_update")),
              "Failed to get updater: invalid update public key: not valid Base64");
    // Both commands get their updater the same way and so fail with the same text, here and for
    // the failed check below.
    EXPECT_EQ(error_text(app.invoke("download_and_install_update")),
              "Failed to get updater: invalid update public key: not valid Base64");

    Script script;
    script.check = std::unexpected(std::string("the update feed answered with status 500"));
    use(app, script);
    EXPECT_EQ(error_text(app.invoke("check_for_update")),
              "Update check failed: the update feed answered with status 500");
    EXPECT_EQ(error_text(app.invoke("download_and_install_update")),
              "Update check failed: the update feed answered with status 500");

    script.check = offered("0.2.5", std::nullopt);
    // An emitter that returns false stands for a page that cannot be reached. For a check this
    // turns a good result into an error, whereas a download carries on regardless.
    app.app().set_emitter([](std::string_view, const Json &) { return false; });
    EXPECT_EQ(error_text(app.invoke("check_for_update")),
              "Failed to emit event: the event could not be delivered to the page");
}

TEST(DownloadAndInstallUpdate, NothingOfferedAnswersWithoutAnEvent) {
    vt::TestApp app;
    Script script;
    use(app, script);
    EXPECT_EQ(error_text(app.invoke("download_and_install_update")),
              "No update available to download");
    // The download command makes its own check first and stops there, so the installer is not
    // reached.
    EXPECT_EQ(script.installs, 0);
    EXPECT_TRUE(app.events().empty());
}

TEST(DownloadAndInstallUpdate, ProgressForEveryPieceThenReadyAndTheRestart) {
    vt::TestApp app;
    Script script;
    script.check = offered("0.2.5", std::nullopt);
    // Progress adds the pieces up: 300, 600 and 1000 of 1000 bytes give 30, 60 and 100 percent.
    script.pieces = {{300, 1000}, {300, 1000}, {400, 1000}};
    use(app, script);
    std::atomic<int> restarts{0};
    // The replacement keeps the test process running. It returns the reason for a failed restart,
    // so "Restart failed: not here" is the expected end of a run in which everything before it
    // worked.
    app.app().set_restart([&] {
        ++restarts;
        return std::string("not here");
    });
    vt::LogCapture logs;
    auto reply = app.invoke("download_and_install_update");
    EXPECT_EQ(error_text(reply), "Restart failed: not here");
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(app.event_names(),
              (std::vector<std::string>{"update:download-progress", "update:download-progress",
                                        "update:download-progress", "update:ready"}));
    auto progress = app.payloads("update:download-progress");
    EXPECT_EQ(to_compact(progress[0]),
              R"({"bytesDownloaded":300,"totalBytes":1000,"percent":30.0})");
    EXPECT_EQ(to_compact(progress[1]),
              R"({"bytesDownloaded":600,"totalBytes":1000,"percent":60.0})");
    EXPECT_EQ(to_compact(progress[2]),
              R"({"bytesDownloaded":1000,"totalBytes":1000,"percent":100.0})");
    // The ready event carries no data, and its payload is an explicit null.
    EXPECT_TRUE(app.payloads("update:ready").at(0).is_null());
    EXPECT_EQ(logs.lines(kUpdaterLog),
              (std::vector<std::string>{"INFO Downloading update v0.2.5...",
                                        "INFO Update downloaded, ready to install",
                                        "INFO Update installed, restarting..."}));
}

TEST(DownloadAndInstallUpdate, WithoutAnnouncedTotalPercentStaysZero) {
    vt::TestApp app;
    Script script;
    script.check = offered("0.2.5", std::nullopt);
    // With no total there is nothing to divide by, so `totalBytes` and `percent` stay 0 while the
    // byte count still grows from 10 to 30.
    script.pieces = {{10, std::nullopt}, {20, std::nullopt}};
    script.install_error = "the package's signature does not verify";
    use(app, script);
    // Called directly instead of through the dispatcher, so the error is plain text and needs no
    // decoding.
    auto answer = download_and_install_update(app.app(), std::chrono::milliseconds(0));
    EXPECT_EQ(answer.error(), "Download/install failed: the package's signature does not verify");
    auto progress = app.payloads("update:download-progress");
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(to_compact(progress[0]), R"({"bytesDownloaded":10,"totalBytes":0,"percent":0.0})");
    EXPECT_EQ(to_compact(progress[1]), R"({"bytesDownloaded":30,"totalBytes":0,"percent":0.0})");
    EXPECT_TRUE(app.payloads("update:ready").empty());

    // A second download counts from 0 again, and emits that fail change nothing: every piece is
    // still announced, and the install goes on to the restart.
    std::vector<vt::RecordedEvent> refused;
    // Records each event before refusing it, so the test can see what was attempted although
    // nothing counts as delivered.
    app.app().set_emitter([&refused](std::string_view name, const Json &payload) {
        refused.push_back({std::string(name), payload});
        return false;
    });
    script.install_error.reset();
    app.app().set_restart([] { return std::string("not here"); });
    EXPECT_EQ(download_and_install_update(app.app(), std::chrono::milliseconds(0)).error(),
              "Restart failed: not here");
    // Two pieces and the ready event. The first piece reads 10 and not 40, which it would if the
    // 30 bytes of the failed run were still counted.
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[0].name, "update:download-progress");
    EXPECT_EQ(to_compact(refused[0].payload),
              R"({"bytesDownloaded":10,"totalBytes":0,"percent":0.0})");
    EXPECT_EQ(to_compact(refused[1].payload),
              R"({"bytesDownloaded":30,"totalBytes":0,"percent":0.0})");
    EXPECT_EQ(refused[2].name, "update:ready");
    EXPECT_EQ(script.installs, 2);
}
