// The launcher state record: defaults for every missing key, the null and type rules, array
// reading, and the three written forms.
#include "state/local_state.h"

#include <gtest/gtest.h>

using namespace vx::state;
namespace record = vx::record;
using vx::Json;

namespace {

// Every member differs from its default, so one that is lost in writing or reading shows up as an
// inequality. A member added to the record needs a value here too, or the round trips below cannot
// notice its loss.
LocalState full_state() {
    LocalState s;
    s.selected_channel = "TC";
    s.install_paths = {{"LIVE", "/games/Live"}, {"TC", "/games/Test Center"}};
    // Channel names are case-sensitive keys: "LIVE" and "live" are two entries.
    s.installed_manifests = {{"LIVE", {"1.2", "b7", "abc"}}, {"live", {"", "", ""}}};
    s.download_session = DownloadSession{"TC", "3.0", {"c1", "c2"}};
    // The third value is a speed limit of 0, which must stay distinct from no limit at all.
    s.settings = {false, 2, 0, "-x", false, {1024, 7, false, "vulkan"}};
    s.auth = {"access", "refresh", -1};
    s.settings_configured = true;
    s.preferred_session_days = 90;
    s.legacy_migration_handled = true;
    s.has_launched_from_tauri = true;
    s.window_size = WindowSize{1280.5, 720.0};
    return s;
}

} // namespace

TEST(LocalState, MissingKeysTakeTheirDefaults) {
    EXPECT_EQ(record::from_text<LocalState>("{}").value(), state_default());

    // Unknown members are skipped whatever they contain, nested nulls included, and do not disturb
    // the known one.
    auto one = record::from_text<LocalState>(R"({"installPaths":{"LIVE":"C:/V"},"Unknown":[1,{"a":null}],"x":null})");
    ASSERT_TRUE(one) << one.error();
    LocalState expected;
    expected.install_paths = {{"LIVE", "C:/V"}};
    EXPECT_EQ(*one, expected);

    // These four members are optional, so null means the same as leaving them out.
    auto null_optionals = record::from_text<LocalState>(
        R"({"selectedChannel":null,"downloadSession":null,"preferredSessionDays":null,"windowSize":null})");
    ASSERT_TRUE(null_optionals) << null_optionals.error();
    EXPECT_EQ(*null_optionals, state_default());

    auto days = record::from_text<LocalState>(R"({"preferredSessionDays":30})");
    ASSERT_TRUE(days) << days.error();
    EXPECT_EQ(days->preferred_session_days, 30u);
}

TEST(LocalState, ReadRefusesWrongTypesAndNulls) {
    // Members that are not optional refuse null. Nothing is converted: 1 is no bool, "true" is no
    // bool, and 30.0 is no integer although it is whole. 4294967296 is 2^32, one more than 32 bits
    // can hold. A repeated member is refused, and so is anything but whitespace after the value.
    for (const std::string text : {
             R"({"installPaths":null})", R"({"installedManifests":null})", R"({"settings":null})",
             R"({"auth":null})", R"({"settingsConfigured":null})", R"({"settingsConfigured":1})",
             R"({"preferredSessionDays":30.0})", R"({"preferredSessionDays":-1})",
             R"({"preferredSessionDays":4294967296})", R"({"legacyMigrationHandled":"true"})",
             R"({"installPaths":{"LIVE":3}})", R"("state")", "null",
             R"({"settingsConfigured":true,"settingsConfigured":true})", R"({} {})", R"({} x)"}) {
        EXPECT_FALSE(record::from_text<LocalState>(text)) << text;
    }
    EXPECT_EQ(record::read<LocalState>(Json("x")).error(),
              R"(invalid type: string "x", expected struct LocalState)");
    EXPECT_TRUE(record::from_text<LocalState>("{}\n\r\n\t  \n"));
}

TEST(LocalState, ArraysAreReadByPosition) {
    // Elements fill the members in order, and here the ones left off the end take their defaults.
    // The smaller records are stricter about a short array.
    auto live = record::from_text<LocalState>(R"(["LIVE"])");
    ASSERT_TRUE(live) << live.error();
    LocalState expected;
    expected.selected_channel = "LIVE";
    EXPECT_EQ(*live, expected);

    // One element for each of the eleven members. The settings need a complete object, because an
    // empty one would be refused for its missing members, while the tokens accept {}. A twelfth
    // element is an error, not ignored.
    const std::string eleven = R"([null,{},{},null,)" + record::to_compact_text(LocalSettings{}) +
                               R"(,{},false,null,false,false,null)";
    EXPECT_EQ(record::from_text<LocalState>(eleven + "]").value(), state_default());
    EXPECT_FALSE(record::from_text<LocalState>(eleven + ",1]"));
}

TEST(LocalState, DefaultIsWrittenWithEveryKey) {
    // Nulls and empty maps are written out, not left out, and the keys follow a fixed order.
    EXPECT_EQ(record::to_compact_text(state_default()),
              R"({"selectedChannel":null,"installPaths":{},"installedManifests":{},"downloadSession":null,)"
              R"("settings":{"autoUpdate":true,"concurrentDownloads":4,"speedLimit":null,"launchArgs":"",)"
              R"("telemetryEnabled":true,"game":{"ramMb":2048,"zoom":10,"allowMultiInstance":true,"renderer":"directx"}},)"
              R"("auth":{"accessToken":null,"refreshToken":null,"expiresAt":null},"settingsConfigured":false,)"
              R"("preferredSessionDays":null,"legacyMigrationHandled":false,"hasLaunchedFromTauri":false,"windowSize":null})");
    const auto pretty = record::to_pretty_text(state_default());
    // An empty map stays on one line even in the pretty form.
    EXPECT_TRUE(pretty.starts_with("{\n  \"selectedChannel\": null,\n  \"installPaths\": {},\n"));
    EXPECT_TRUE(pretty.ends_with("\n  \"windowSize\": null\n}"));
}

TEST(LocalState, EveryFormReadsBackEqual) {
    const LocalState state = full_state();
    EXPECT_EQ(record::read<LocalState>(record::write(state)).value(), state);
    EXPECT_EQ(record::from_text<LocalState>(record::to_compact_text(state)).value(), state);
    EXPECT_EQ(record::from_text<LocalState>(record::to_pretty_text(state)).value(), state);
    // Map entries may come in any order.
    Json reordered = record::write(state);
    // TC goes in before LIVE here, the reverse of the order in full_state.
    Json paths = Json::object();
    paths["TC"] = "/games/Test Center";
    paths["LIVE"] = "/games/Live";
    reordered["installPaths"] = paths;
    EXPECT_EQ(record::read<LocalState>(reordered).value(), state);
}
