// The diagnostics archive: which log file and which lines it takes, the summary's layout, and the
// archive itself as an independent zip reader sees it.
#include "commands/diagnostics/environment_info.h"
#include "commands/diagnostics/support_commands.h"
#include "diagnostics_archive/exporter.h"
#include "diagnostics_archive/exporter_log.h"
#include "shell/shared_state.h"
#include "state/local_state.h"
#include "state/state_store.h"
#include "store/store.h"
#include "tests/support/malformed_input.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"
#include "tests/support/zip_inspect.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

namespace fs = std::filesystem;
using namespace vx::diagnostics_archive;
using vx::Json;
using namespace vx::testing;

namespace {

std::string numbered_lines(int count, std::string_view end = "\n") {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "line " + std::to_string(i) + std::string(end);
    return text;
}

std::vector<std::string> numbered(int from, int to) {
    std::vector<std::string> lines;
    for (int i = from; i <= to; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

// Sets TZ (and makes the C library read it) for one scope.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone) : env_("TZ", zone) { ::tzset(); }
    ~ScopedTimeZone() { ::tzset(); }

private:
    ScopedEnv env_;
};

void store_state(TestApp &t, const vx::state::LocalState &state) {
    write_file(t.app().app_data_dir().value() / "launcher-state.json",
               Json{{"state", vx::record::write(state)}}.dump());
}

fs::path log_dir(TestApp &t) {
    return t.app().app_log_dir().value();
}

} // namespace

TEST(DiagnosticsLog, KeepsTheLastFiveHundredLinesTable) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"500 lines", numbered_lines(500), numbered(1, 500)},
        {"501 lines", numbered_lines(501), numbered(2, 501)},
        {"CR LF", numbered_lines(3, "\r\n"), numbered(1, 3)},
        {"no final line feed", "a\n\nb", {"a", "", "b"}},
        {"lone CR stays", "a\rb\r\n", {"a\rb"}},
        {"invalid UTF-8",
         "fine\n\xff\xfe broken\n",
         {"(failed to read log: stream did not contain valid UTF-8)"}},
    };
    for (const auto &c : cases) {
        write_file(dir / "x.log", c.bytes);
        EXPECT_EQ(read_recent_log_lines(dir / "x.log", kMaxLogLines), c.lines) << c.name;
    }
    fs::create_directories(dir / "folder.log");
    EXPECT_EQ(read_recent_log_lines(dir / "folder.log", kMaxLogLines),
              std::vector<std::string>{"(failed to read log: Is a directory (os error 21))"});
}

TEST(DiagnosticsLog, FindsTheIdentifiersFileElseTheFirstLogFile) {
    TempDir dir;
    EXPECT_EQ(resolve_log_file(dir / "missing", "com.vexmoor.launcher"), std::nullopt);
    write_file(dir / "notes.LOG", "x");
    write_file(dir / "old.log.1", "x");
    write_file(dir / ".log", "x");
    EXPECT_EQ(resolve_log_file(dir.path(), "com.vexmoor.launcher"), std::nullopt);
    write_file(dir / "vx-launcher.log", "x");
    EXPECT_EQ(resolve_log_file(dir.path(), "com.vexmoor.launcher"), dir / "vx-launcher.log");
    write_file(dir / "com.vexmoor.launcher.log", "x");
    EXPECT_EQ(resolve_log_file(dir.path(), "com.vexmoor.launcher"),
              dir / "com.vexmoor.launcher.log");
}

TEST(DiagnosticsReport, SummaryLayoutWithAndWithoutInstallations) {
    DiagnosticsBundle bundle;
    bundle.launcher_version = "0.2.4";
    bundle.os_name = "Linux";
    bundle.os_version = "6.1.0";
    bundle.os_arch = "x86_64";
    bundle.collected_at = "2024-05-01T12:30:45.5+00:00";
    EXPECT_EQ(build_diagnostics_report(bundle),
              "=== Vexmoor Launcher \u2014 Diagnostics Report ===\n"
              "\n"
              "Collected at: 2024-05-01T12:30:45.5+00:00\n"
              "Launcher version: 0.2.4\n"
              "OS: Linux 6.1.0 (x86_64)\n"
              "Selected channel: (none)\n"
              "\n"
              "Log lines included: 0\n");

    bundle.selected_channel = "live";
    bundle.install_paths = {{"live", "/games/Live"}, {"tc", "/games/Test Center"}};
    bundle.installed_manifests = {{"live", "1.4.0 (b77)"}};
    bundle.recent_log_lines = {"a", "b"};
    EXPECT_EQ(build_diagnostics_report(bundle),
              "=== Vexmoor Launcher \u2014 Diagnostics Report ===\n"
              "\n"
              "Collected at: 2024-05-01T12:30:45.5+00:00\n"
              "Launcher version: 0.2.4\n"
              "OS: Linux 6.1.0 (x86_64)\n"
              "Selected channel: live\n"
              "\n"
              "Install paths:\n"
              "  live: /games/Live\n"
              "  tc: /games/Test Center\n"
              "\n"
              "Installed manifests:\n"
              "  live: 1.4.0 (b77)\n"
              "\n"
              "Log lines included: 2\n");
}

TEST(DiagnosticsArchive, ThreeDeflatedEntriesDatedNineteenEightyWhateverTheTimeZone) {
    ScopedTimeZone zone("America/New_York");
    TestApp t;
    vx::state::LocalState state;
    state.selected_channel = "live";
    state.install_paths = {{"live", "/games/Live"}};
    state.installed_manifests = {{"live", {"1.4.0", "b77", "hash-not-exported"}}};
    state.settings.launch_args = "-windowed";
    state.settings.speed_limit = 500;
    state.settings_configured = true;
    state.preferred_session_days = 30;
    state.window_size = vx::state::WindowSize{1280, 720};
    store_state(t, state);
    // The launcher's own log file; found by the fallback of the lookup.
    write_file(log_dir(t) / "vx-launcher.log",
               "[2024-05-01][12:00:00][vx_launcher_lib::state][INFO] first\r\n"
               "[2024-05-01][12:00:01][webview][INFO] [auth] second \xc3\xa9\n");

    auto out = t.root() / "support bundle.zip";
    auto reply = t.invoke("export_diagnostics", {{"outputPath", out.string()}});
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(Json::parse(reply.json), out.string());

    auto zip = inspect_zip(out);
    EXPECT_EQ(zip["zip64"], false);
    EXPECT_EQ(zip["badCrc"], nullptr);
    ASSERT_EQ(zip["entries"].size(), 3u);
    const char *names[] = {"diagnostics.json", "launcher.log", "summary.txt"};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto &entry = zip["entries"][i];
        SCOPED_TRACE(entry.dump());
        EXPECT_EQ(entry["name"], names[i]);
        EXPECT_EQ(entry["method"], 8) << "Deflate";
        EXPECT_EQ(entry["level6"], true);
        EXPECT_EQ(entry["date"], (Json{1980, 1, 1, 0, 0, 0}));
        EXPECT_EQ(entry["encrypted"], false);
        for (const auto &id : entry["extraIds"])
            EXPECT_NE(id, 1) << "no ZIP64 extra field";
    }

    const std::string json_text = zip["entries"][0]["content"];
    auto json = Json::parse(json_text);
    EXPECT_EQ(json_text, vx::to_pretty(json)) << "two-space indentation, no final line feed";
    const std::string collected_at = json["collectedAt"];
    EXPECT_TRUE(std::regex_match(
        collected_at,
        std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")))
        << collected_at;
    json.erase("collectedAt");
    EXPECT_EQ(json, (Json{{"launcherVersion", "0.2.4"},
                          {"osName", "Linux"},
                          {"osVersion", json["osVersion"]},
                          {"osArch", "x86_64"},
                          {"selectedChannel", "live"},
                          {"installPaths", {{"live", "/games/Live"}}},
                          {"installedManifests", {{"live", "1.4.0 (b77)"}}},
                          {"settings", vx::record::write(state.settings)},
                          {"recentLogLines",
                           {"[2024-05-01][12:00:00][vx_launcher_lib::state][INFO] first",
                            "[2024-05-01][12:00:01][webview][INFO] [auth] second \xc3\xa9"}}}));
    EXPECT_EQ(zip["entries"][1]["content"],
              "[2024-05-01][12:00:00][vx_launcher_lib::state][INFO] first\n"
              "[2024-05-01][12:00:01][webview][INFO] [auth] second \xc3\xa9\n");
    EXPECT_EQ(zip["entries"][2]["content"], "=== Vexmoor Launcher \u2014 Diagnostics Report ===\n\n"
                                            "Collected at: " +
                                                collected_at +
                                                "\n"
                                                "Launcher version: 0.2.4\n"
                                                "OS: Linux " +
                                                json["osVersion"].get<std::string>() +
                                                " (x86_64)\n"
                                                "Selected channel: live\n\n"
                                                "Install paths:\n  live: /games/Live\n\n"
                                                "Installed manifests:\n  live: 1.4.0 (b77)\n\n"
                                                "Log lines included: 2\n");
}

TEST(DiagnosticsArchive, DefaultStateAndNoLogFolder) {
    ScopedTimeZone zone("Asia/Tokyo");
    TestApp t;
    auto out = t.root() / "d.zip";
    write_file(out, std::string(100000, 'x')); // replaced, not appended to
    auto reply = t.invoke("export_diagnostics", {{"outputPath", out.string()}});
    ASSERT_TRUE(reply.ok) << reply.json;
    auto zip = inspect_zip(out);
    ASSERT_EQ(zip["entries"].size(), 3u);
    auto json = Json::parse(zip["entries"][0]["content"].get<std::string>());
    EXPECT_EQ(json["selectedChannel"], nullptr);
    EXPECT_EQ(json["installPaths"], Json::object());
    EXPECT_EQ(json["installedManifests"], Json::object());
    EXPECT_EQ(json["recentLogLines"], (Json{"(could not resolve log path)"}));
    EXPECT_EQ(zip["entries"][1]["content"], "(could not resolve log path)\n");
    const std::string summary = zip["entries"][2]["content"];
    EXPECT_NE(summary.find("Selected channel: (none)\n\nLog lines included: 1\n"),
              std::string::npos)
        << summary;
    EXPECT_EQ(summary.find("Install paths:"), std::string::npos);
    for (const auto &entry : zip["entries"])
        EXPECT_EQ(entry["date"], (Json{1980, 1, 1, 0, 0, 0}));
}

TEST(DiagnosticsArchive, AnEmptyLogGivesAnEmptyEntry) {
    TestApp t;
    write_file(log_dir(t) / "com.vexmoor.launcher.log", "");
    write_file(log_dir(t) / "other.log", "not this one\n");
    auto out = t.root() / "d.zip";
    ASSERT_TRUE(t.invoke("export_diagnostics", {{"outputPath", out.string()}}).ok);
    auto zip = inspect_zip(out);
    EXPECT_EQ(zip["entries"][1]["content"], "");
    EXPECT_EQ(zip["entries"][1]["level6"], true);
    const std::string summary = zip["entries"][2]["content"];
    EXPECT_TRUE(summary.ends_with("\nLog lines included: 0\n")) << summary;
}

TEST(DiagnosticsArchive, AnswersTheRelativePathAsGivenAndLogsTheExport) {
    TestApp t;
    auto relative = fs::relative(t.root() / "rel.zip").string();
    ASSERT_FALSE(fs::path(relative).is_absolute());
    auto reply = t.invoke("export_diagnostics", {{"outputPath", relative}});
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(Json::parse(reply.json), relative);
    EXPECT_TRUE(fs::is_regular_file(t.root() / "rel.zip"));
}

TEST(DiagnosticsArchive, TheArchiveIsThePlayersAloneWhateverTheUmask) {
    TestApp t;
    ScopedUmask permissive(0);
    auto fresh = t.root() / "fresh.zip";
    auto older = t.root() / "older.zip";
    write_file(older, "an older export");
    fs::permissions(older, fs::perms(0644));
    for (const auto &path : {fresh, older}) {
        auto reply = t.invoke("export_diagnostics", {{"outputPath", path.string()}});
        ASSERT_TRUE(reply.ok) << reply.json;
        EXPECT_EQ(mode_of(path), 0600u) << path;
    }
}

TEST(DiagnosticsArchive, FailuresToCreateTheFile) {
    TestApp t;
    fs::create_directories(t.root() / "a folder");
    const std::pair<std::string, std::string> cases[] = {
        {(t.root() / "missing" / "d.zip").string(),
         "Failed to create zip file: No such file or directory (os error 2)"},
        {(t.root() / "a folder").string(),
         "Failed to create zip file: Is a directory (os error 21)"},
        {(t.root() / "d.zip").string() + std::string(1, '\0') + "x",
         vx::testing::nul_path_refusal("export_diagnostics", "outputPath",
                                       (t.root() / "d.zip").string() + std::string(1, '\0') +
                                           "x")},
    };
    for (const auto &[path, error] : cases) {
        auto reply = t.invoke("export_diagnostics", {{"outputPath", path}});
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(Json::parse(reply.json), error);
    }
    EXPECT_FALSE(fs::exists(t.root() / "missing"));
    EXPECT_FALSE(fs::exists(t.root() / "d.zip"));
}

TEST(DiagnosticsArchive, AStoreThatCannotBeOpenedCreatesNoFile) {
    TempDir dir;
    auto runtime = std::make_shared<vx::TaskRuntime>(1);
    vx::AppHandle app(vx::AppInfo{}, std::unexpected(std::string("no home folder")), nullptr,
                      runtime);
    vx::store::install_store_facility(app);
    vx::shell::manage_shared_state(app);
    auto exported = vx::commands::diagnostics::export_diagnostics(app, (dir / "d.zip").string());
    ASSERT_FALSE(exported.has_value());
    EXPECT_EQ(exported.error(), "Failed to open store: no home folder");
    EXPECT_FALSE(fs::exists(dir / "d.zip"));
    auto info = vx::commands::diagnostics::collect_environment_info(app);
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error(), "Failed to open store: no home folder");
}
