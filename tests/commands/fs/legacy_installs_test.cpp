// detect_legacy_installs through the dispatcher and the settings-line rules of its probe.
#include "commands/fs/legacy_installs.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_app.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vx;
namespace vt = vx::testing;
namespace fs = std::filesystem;

namespace {

// Sorts the reply by legacyFolder so that the tests do not depend on the order in which the
// folders are read from disk. A refused command is only recorded as a failure here, because
// gtest's ASSERT macros cannot be used in a function that returns a value.
Json detect(vt::TestApp &app) {
    auto reply = app.invoke("detect_legacy_installs");
    EXPECT_TRUE(reply.ok) << reply.json;
    auto installs = Json::parse(reply.json);
    std::sort(installs.begin(), installs.end(),
              [](const Json &a, const Json &b) { return a["legacyFolder"] < b["legacyFolder"]; });
    return installs;
}

} // namespace

TEST(DetectLegacyInstalls, NoStableFolderGivesAnEmptyArray) {
    vt::TestApp app;
    vt::LogCapture logs;
    auto reply = app.invoke("detect_legacy_installs");
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "[]");
    // The whole list is compared, so a second log line would fail the test as surely as a wrong
    // one.
    EXPECT_EQ(logs.lines(kFsLog),
              std::vector<std::string>{
                  "DEBUG detect_legacy_installs: " + (app.roaming_dir() / "Vexmoor").string() +
                  " does not exist"});
}

TEST(DetectLegacyInstalls, FindsChannelFoldersAndTheInstallationsTheyName) {
    vt::TestApp app;
    auto stable = app.roaming_dir() / "Vexmoor";
    auto game_a = app.root() / "Games/RUD A";
    auto game_b = app.root() / "Games/RUD B";
    vt::write_file(game_a / "DAZAvo.exe", "MZ");
    vt::write_file(game_b / "DAZAvo.exe", "MZ");
    vt::write_file(stable / "Live/DAZAvo.exe", "MZ");
    vt::write_file(stable / "tc/installDirectory.cfg", "path\t\"" + game_a.string() + "\"\n");
    // One file covers several rules at once: an upper-case extension, a section header, a key in
    // mixed case, spaces around the equals sign, apostrophes as quotes and Windows line ends.
    vt::write_file(stable / "TEST/settings.INI",
                   "[main]\r\nInstallDirectory = '" + game_b.string() + "'\r\n");
    // The login folder names a real installation and launcher holds the executable itself, yet
    // neither is expected below: the folder's name has to stand for a channel before its content
    // counts.
    vt::write_file(stable / "login/installDirectory.cfg", "path=" + game_a.string());
    vt::write_file(stable / "launcher/DAZAvo.exe", "MZ");
    // A plain file called live.cfg directly in the stable folder must not be taken for a channel
    // folder.
    vt::write_file(stable / "live.cfg", "path=" + game_a.string());
    vt::write_file(stable / "launcher-state.json", "{}");
    fs::create_directories(stable / "dev"); // names nothing

    vt::LogCapture logs;
    auto installs = detect(app);
    auto expected = Json::array();
    auto add = [&](std::string channel, std::string folder, std::string source) {
        Json install = Json::object();
        install["channel"] = channel;
        install["legacyFolder"] = folder;
        install["sourcePath"] = source;
        // sourceCfg is built from the folder alone. It names installDirectory.cfg even for TEST,
        // whose path came from settings.INI, and for Live, which has no settings file at all.
        install["sourceCfg"] = (stable / folder / "installDirectory.cfg").string();
        expected.push_back(install);
    };
    // These calls must follow the byte order that detect sorts by, in which capitals come before
    // small letters: Live, TEST, tc.
    add("LIVE", "Live", (stable / "Live").string());
    // The folder TEST is reported under the channel TC, so two folders can give the same channel.
    add("TC", "TEST", game_b.string());
    add("TC", "tc", game_a.string());
    EXPECT_EQ(installs, expected);
    EXPECT_EQ(logs.lines(kFsLog).size(), 3u);
    EXPECT_NE(logs.all_text().find("INFO detect_legacy_installs: LIVE → " +
                                   (stable / "Live").string() + " (cfg dir " +
                                   (stable / "Live").string() + ")"),
              std::string::npos);
}

TEST(ProbeLegacyInstall, SettingsLines) {
    vt::TempDir dir;
    auto game = dir / "Game Folder";
    vt::write_file(game / "DAZAvo.exe", "MZ");
    auto empty = dir / "empty";
    fs::create_directories(empty);
    const auto g = game.string();
    const auto e = empty.string();
    // Backslashes separate folders too: the same folder written the Windows way.
    auto backslashed = g;
    // The probe has to find the folder through this spelling but hand it back as written, which is
    // why the backslashes row expects backslashed and not g.
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');

    struct Case {
        std::string name;
        std::string file;
        std::string content;
        std::optional<std::string> found;
    };
    // In the row with junk after a tab, the tab form yields "junk", and the text after the equals
    // sign is the folder plus a tab and "junk". Neither is an existing folder, so nothing is
    // found.
    for (const auto &c : std::vector<Case>{
             {"tab, quoted", "a.cfg", "x\t\"" + g + "\"", g},
             {"tab, spaces and apostrophes", "a.cfg", "  key \t  '" + g + "'  ", g},
             {"each key", "a.conf", "GamePath=" + g, g},
             {"installlocation", "a.cfg", "installlocation = " + g, g},
             {"other key", "a.cfg", "gamedir=" + g, std::nullopt},
             {"comment #", "a.cfg", "#path=" + g + "\n#\t" + g, std::nullopt},
             {"comment ;", "a.cfg", ";path=" + g, std::nullopt},
             {"section", "a.cfg", "[\t" + g + "]", std::nullopt},
             {"folder without the game, then one with it", "a.cfg",
              "path=" + e + "\nfolder=\"" + g + "\"", g},
             {"tab fails, key form of the same line", "a.cfg", "path=" + g + "\tjunk",
              std::nullopt},
             {"backslashes", "a.cfg", "path=" + backslashed, backslashed},
             {"extension not read", "a.txt", "path=" + g, std::nullopt},
             {"dotfile has no extension", ".cfg", "path=" + g, std::nullopt},
             {"not UTF-8", "a.cfg", "path=" + g + "\n\xff", std::nullopt},
             {"empty value", "a.cfg", "path=\"\"", std::nullopt},
         }) {
        // A new folder for each row keeps a file written by an earlier row from answering for a
        // later one.
        vt::TempDir channel;
        vt::write_file(channel / c.file, c.content);
        EXPECT_EQ(commands::fs::probe_legacy_install(channel.path()), c.found) << c.name;
    }
    // A folder that does not exist gives the same empty answer as one without a usable setting,
    // not an exception.
    EXPECT_EQ(commands::fs::probe_legacy_install(dir / "missing"), std::nullopt);
}
