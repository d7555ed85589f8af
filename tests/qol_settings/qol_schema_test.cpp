// The built-in quality-of-life schema: its shape, its keys and their values, and its agreement
// with the default INI text.
#include "lib/text.h"
#include "qol_settings/qol_ini.h"
#include "qol_settings/qol_schema.h"
#include "tests/support/test_app.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

using namespace vx::qol_settings;
using vx::Json;
using vx::testing::TestApp;

namespace {

// Checks the schema from three sides: as the reply of the get_qol_schema command, as the document
// that qol_schema returns, and against the text of DEFAULT_QOL_INI. One test states rules that
// hold for every entry, two tables pin the values of the keys in use and of the deprecated ones,
// and the INI test rebuilds the expected line parts from the schema. A changed key therefore
// usually needs the schema, its table row and the INI text changed together. The name lists
// compared here come in the object's iteration order, so a missing, extra or misplaced name fails.
std::vector<std::string> member_names(const Json& object) {
    std::vector<std::string> names;
    for (auto& [name, value] : object.items()) names.push_back(name);
    return names;
}

} // namespace

TEST(QolSchema, DocumentShape) {
    TestApp t;
    auto reply = t.invoke("get_qol_schema");
    ASSERT_TRUE(reply.ok);
    // Asking again must give the same text, byte for byte, not just an equal document.
    EXPECT_EQ(t.invoke("get_qol_schema").json, reply.json);
    auto doc = Json::parse(reply.json);
    EXPECT_EQ(member_names(doc),
              (std::vector<std::string>{"categories", "keys", "schema_version"}));
    EXPECT_EQ(doc["schema_version"], 3);
    // The order counts: the INI test expects its group headings in this order and takes the last
    // entry, "Deprecated", off the list.
    EXPECT_EQ(doc["categories"],
              Json({"Performance", "Display & Scaling", "Inventory & Crafting", "Chat & UI",
                    "Toolbar", "Input", "Crash Mitigation", "Advanced", "Deprecated"}));
    EXPECT_EQ(member_names(doc["keys"]), (std::vector<std::string>{"anisotropicFiltering",
                                                                   "chatCopy",
                                                                   "craftTreeCollapsed",
                                                                   "crateSplit",
                                                                   "crateSplitMax",
                                                                   "disableCharacterLodManager",
                                                                   "downscale4K",
                                                                   "downscale4KForce",
                                                                   "downscale4KTargetHeight",
                                                                   "downscale4KUI",
                                                                   "factoryCrateLimit",
                                                                   "fpsLimit",
                                                                   "fullscreenDownscale",
                                                                   "fullscreenDownscaleFactor",
                                                                   "fullscreenDownscaleHeight",
                                                                   "harvesterNoLimit",
                                                                   "highDetailTerrain",
                                                                   "inputFieldLength",
                                                                   "largeAddressAware",
                                                                   "macroSort",
                                                                   "mailClipboard",
                                                                   "ncFlora",
                                                                   "noFocusGrab",
                                                                   "noFocusGrabMs",
                                                                   "numberCommas",
                                                                   "preventMonitorSleep",
                                                                   "radialFlora",
                                                                   "skipIntro",
                                                                   "skipSplash",
                                                                   "terrainDetail",
                                                                   "toolbar3",
                                                                   "toolbarScale",
                                                                   "toolbarSize",
                                                                   "uiScale",
                                                                   "vendorWaypoint",
                                                                   "viewDistance",
                                                                   "vilkAmbientScale",
                                                                   "vilkChatPipe",
                                                                   "vilkDisableHD",
                                                                   "vilkEmissiveEnable",
                                                                   "vilkHemisphericLighting",
                                                                   "vilkHonorLightingState",
                                                                   "vilkMaterialSplit",
                                                                   "vilkSaturateLitColor",
                                                                   "vilkShaderClassDetect",
                                                                   "vilkShadowEvictIdleFrames",
                                                                   "vilkSkipSkinned",
                                                                   "vilkTexInvalidateMinFrames",
                                                                   "vilkVertexAlpha",
                                                                   "vilkVertexFog"}));
    // Numbers keep their form: floats with their fraction, integers without a point.
    EXPECT_NE(reply.json.find(R"("default":2.0,)"), std::string::npos);
    // The text is searched because 4 and 4.0 are the same number and differ only in how they are
    // written.
    auto factor = doc["keys"]["fullscreenDownscaleFactor"].dump();
    EXPECT_NE(factor.find(R"("range":[1.1,4.0])"), std::string::npos) << factor;
    // This key has both defaults: 0 is the plain one, 60 the one for a first install, and the
    // latter becomes the effective one.
    auto fps = doc["keys"]["fpsLimit"];
    EXPECT_EQ(fps["default"].dump(), "0");
    EXPECT_EQ(fps["first_install_default"].dump(), "60");
    EXPECT_EQ(fps["effective_default"].dump(), "60");
}

// These rules tie the members of one entry to each other, so they also cover a newly added key
// before it has a table row.
TEST(QolSchema, EveryEntryFollowsTheRules) {
    const Json& keys = qol_schema().at("keys");
    // Each entry carries all of these members. One that does not apply is present as null, not
    // left out.
    const std::vector<std::string> members = {"advanced",
                                              "category",
                                              "default",
                                              "deprecated",
                                              "deprecated_reason",
                                              "description",
                                              "display_name",
                                              "effective_default",
                                              "enum",
                                              "first_install_default",
                                              "kind",
                                              "notes",
                                              "range",
                                              "ui_control"};
    int deprecated = 0;
    for (auto& [key, e] : keys.items()) {
        SCOPED_TRACE(key);
        EXPECT_EQ(member_names(e), members);
        bool is_deprecated = e["deprecated"].get<bool>();
        // The flag counts as 0 or 1, and the sum is checked after the loop.
        deprecated += is_deprecated;
        // Comparing two truth values makes the rule hold both ways: a deprecated key outside this
        // category fails, and so does a key in use inside it. The next checks follow the same
        // pattern.
        EXPECT_EQ(e["category"] == "Deprecated", is_deprecated);
        EXPECT_EQ(e["ui_control"] == "deprecated", is_deprecated);
        EXPECT_EQ(e["deprecated_reason"].is_string(), is_deprecated);
        EXPECT_EQ(e["advanced"].get<bool>(), e["category"] == "Advanced");
        // Only a dropdown has a list of choices, and a dropdown without one fails as well.
        EXPECT_EQ(e["enum"].is_null(), e["ui_control"] != "dropdown");
        EXPECT_FALSE(e["description"].get<std::string>().empty());
        EXPECT_FALSE(e["notes"].get<std::string>().empty());
        // With no first-install value left, the effective default of a deprecated key can only be
        // its plain default.
        if (is_deprecated) {
            EXPECT_TRUE(e["range"].is_null() && e["enum"].is_null() &&
                        e["first_install_default"].is_null());
        }
        const Json& fid = e["first_install_default"];
        // A first-install value wins when there is one: viewDistance has 0 and 2048, so 2048 is in
        // effect. toolbarSize has null there and keeps "normal".
        EXPECT_EQ(e["effective_default"], fid.is_null() ? e["default"] : fid);
        auto kind = e["kind"].get<std::string>();
        auto ui = e["ui_control"].get<std::string>();
        // The last return serves both "string" and "enum", whose values are text. A float default
        // written without a fraction is an integer here and fails.
        auto of_kind = [&](const Json& v) {
            if (kind == "int") return v.is_number_integer();
            if (kind == "float") return v.is_number_float();
            if (kind == "bool") return v.is_boolean();
            return v.is_string();
        };
        EXPECT_TRUE(of_kind(e["default"]) && of_kind(e["effective_default"]));
        // Deprecated keys are let through because their control is "deprecated" whatever their
        // kind.
        EXPECT_TRUE(kind != "bool" || is_deprecated || ui == "toggle");
        if (e["range"].is_array()) {
            // An integer key limited to 0 and 1 is a switch in all but its type: downscale4K with
            // [0,1] gets a toggle, while crateSplitMax with [2,1000] gets a slider.
            bool zero_one = e["range"] == Json({0, 1});
            // Both ends need a fraction, as in [1.1,4.0]; a range of [1,4] on a float key would
            // fail.
            EXPECT_TRUE(kind != "float" ||
                        (e["range"][0].is_number_float() && e["range"][1].is_number_float()));
            EXPECT_EQ(ui, zero_one ? "toggle" : "slider");
        }
    }
    // The tables below have 34 rows for keys in use and 16 for deprecated ones, which makes 50. A
    // key added to the schema alone passes both tables, and this count is what reveals it.
    EXPECT_EQ(keys.size(), 50u);
    EXPECT_EQ(deprecated, 16);
    EXPECT_EQ(keys["toolbarSize"]["enum"], Json({"normal", "big"}));
}

// The columns for defaults and ranges hold JSON text, not plain values, so an absent one is
// written "null" and a string keeps its quotes inside the literal.
TEST(QolSchema, KeysInUse) {
    // key, category, kind, default, first_install_default, range, ui_control, display_name
    // clang-format off
    const char* rows[][8] = {
        {"anisotropicFiltering", "Performance", "int", "0", "null", "[0,16]", "slider", "Anisotropic filtering"},
        {"disableCharacterLodManager", "Performance", "bool", "false", "null", "null", "toggle", "Disable character LOD manager"},
        {"fpsLimit", "Performance", "int", "0", "60", "[0,240]", "slider", "FPS cap"},
        {"highDetailTerrain", "Performance", "int", "0", "15", "[0,100]", "slider", "High-detail terrain distance"},
        {"ncFlora", "Performance", "int", "0", "55", "[0,256]", "slider", "Non-collidable flora distance"},
        {"radialFlora", "Performance", "int", "0", "100", "[0,512]", "slider", "Radial flora distance"},
        {"terrainDetail", "Performance", "int", "0", "9", "[0,50]", "slider", "Terrain LOD threshold"},
        {"viewDistance", "Performance", "int", "0", "2048", "[0,8192]", "slider", "View distance"},
        {"downscale4K", "Display & Scaling", "int", "1", "null", "[0,1]", "toggle", "4K internal downscale"},
        {"downscale4KForce", "Display & Scaling", "int", "0", "null", "[0,1]", "toggle", "Force 4K downscale active"},
        {"downscale4KTargetHeight", "Display & Scaling", "int", "1080", "null", "[480,2160]", "slider", "4K downscale target height"},
        {"fullscreenDownscale", "Display & Scaling", "bool", "false", "null", "null", "toggle", "Fullscreen downscale (4K monitor / TV)"},
        {"fullscreenDownscaleFactor", "Display & Scaling", "float", "2.0", "null", "[1.1,4.0]", "slider", "Fullscreen downscale factor"},
        {"uiScale", "Display & Scaling", "float", "1.0", "null", "[1.0,3.0]", "slider", "UI scale"},
        {"craftTreeCollapsed", "Inventory & Crafting", "bool", "true", "null", "null", "toggle", "Crafting tool tree starts collapsed"},
        {"crateSplit", "Inventory & Crafting", "bool", "true", "null", "null", "toggle", "Crate / resource split syntax"},
        {"crateSplitMax", "Inventory & Crafting", "int", "100", "null", "[2,1000]", "slider", "Crate split max-count"},
        {"factoryCrateLimit", "Inventory & Crafting", "int", "5000", "null", "[1000,100000]", "slider", "Factory crate item cap"},
        {"harvesterNoLimit", "Inventory & Crafting", "bool", "true", "null", "null", "toggle", "Harvester withdrawal cap raised"},
        {"mailClipboard", "Inventory & Crafting", "bool", "true", "null", "null", "toggle", "Auto-copy mail body to clipboard"},
        {"vendorWaypoint", "Inventory & Crafting", "bool", "true", "null", "null", "toggle", "Bazaar waypoint uses vendor name"},
        {"chatCopy", "Chat & UI", "bool", "true", "null", "null", "toggle", "Ctrl+C copies recent chat"},
        {"macroSort", "Chat & UI", "bool", "true", "null", "null", "toggle", "Sort macros alphabetically"},
        {"numberCommas", "Chat & UI", "bool", "true", "null", "null", "toggle", "Thousands separators in numbers"},
        {"skipIntro", "Chat & UI", "bool", "true", "null", "null", "toggle", "Skip intro cinematic"},
        {"skipSplash", "Chat & UI", "bool", "true", "null", "null", "toggle", "Skip startup splash screens"},
        {"toolbar3", "Toolbar", "bool", "true", "null", "null", "toggle", "Enable 3rd toolbar row"},
        {"toolbarSize", "Toolbar", "enum", "\"normal\"", "null", "null", "dropdown", "Toolbar size"},
        {"inputFieldLength", "Input", "int", "9", "null", "[0,255]", "slider", "Numeric input field length"},
        {"noFocusGrab", "Crash Mitigation", "bool", "true", "null", "null", "toggle", "Don't grab focus on launch"},
        {"noFocusGrabMs", "Crash Mitigation", "int", "8000", "null", "[0,60000]", "slider", "Focus-grab suppression window (ms)"},
        {"preventMonitorSleep", "Crash Mitigation", "bool", "false", "null", "null", "toggle", "Prevent monitor sleep while in-game"},
        {"downscale4KUI", "Advanced", "int", "0", "null", "[0,1]", "toggle", "4K UI downscale (experimental)"},
        {"vilkChatPipe", "Advanced", "int", "0", "null", "[0,1]", "toggle", "External chat command pipe (SECURITY — keep off)"},
    };
    // clang-format on
    const Json& keys = qol_schema().at("keys");
    for (auto& r : rows) {
        // The key is added to every failure message in this pass, as the checks themselves do not
        // name it.
        SCOPED_TRACE(r[0]);
        const Json& e = keys.at(r[0]);
        EXPECT_EQ(e["category"], r[1]);
        EXPECT_EQ(e["kind"], r[2]);
        // Comparing the dumped text tells 2.0 from 2, which a comparison of numbers would not.
        EXPECT_EQ(e["default"].dump(), r[3]);
        EXPECT_EQ(e["first_install_default"].dump(), r[4]);
        EXPECT_EQ(e["range"].dump(), r[5]);
        EXPECT_EQ(e["ui_control"], r[6]);
        EXPECT_EQ(e["display_name"], r[7]);
        EXPECT_FALSE(e["deprecated"].get<bool>());
    }
}

// Range and first-install value have no column here because the rules test already demands null
// for them. The category and control are likewise fixed there.
TEST(QolSchema, DeprecatedKeys) {
    // clang-format off
    const char* rows[][4] = {
        {"fullscreenDownscaleHeight", "int", "1038", "Fullscreen downscale height (DEPRECATED)"},
        {"largeAddressAware", "int", "0", "LAA flag (DEPRECATED)"},
        {"toolbarScale", "string", "\"\"", "Toolbar scale (DEPRECATED)"},
        {"vilkAmbientScale", "float", "1.0", "Ambient brightness scale (DEPRECATED)"},
        {"vilkDisableHD", "int", "0", "Disable HD texture pack (DEPRECATED)"},
        {"vilkEmissiveEnable", "int", "0", "Material emissive (DEPRECATED)"},
        {"vilkHemisphericLighting", "int", "0", "Hemispheric lighting (DEPRECATED — DEAD CODE)"},
        {"vilkHonorLightingState", "int", "0", "Pre-lit transparent draws (DEPRECATED)"},
        {"vilkMaterialSplit", "int", "0", "Material ambient/diffuse split (DEPRECATED)"},
        {"vilkSaturateLitColor", "int", "0", "Saturate lit color (DEPRECATED)"},
        {"vilkShaderClassDetect", "int", "0", "Shader class detect (DEPRECATED — FALSIFIED)"},
        {"vilkShadowEvictIdleFrames", "int", "600", "Shadow VB/IB evict idle frames (DEPRECATED)"},
        {"vilkSkipSkinned", "int", "0", "Skip stride-48 draws (DEPRECATED — DEBUG)"},
        {"vilkTexInvalidateMinFrames", "int", "10", "Texture re-upload rate-limit (DEPRECATED)"},
        {"vilkVertexAlpha", "int", "0", "Per-vertex alpha (DEPRECATED)"},
        {"vilkVertexFog", "int", "0", "Per-vertex fog (DEPRECATED)"},
    };
    // clang-format on
    const Json& keys = qol_schema().at("keys");
    for (auto& r : rows) {
        SCOPED_TRACE(r[0]);
        const Json& e = keys.at(r[0]);
        EXPECT_TRUE(e["deprecated"].get<bool>());
        // Being deprecated takes the place of being advanced: the flag follows the category, and
        // an entry has only one.
        EXPECT_FALSE(e["advanced"].get<bool>());
        EXPECT_EQ(e["kind"], r[1]);
        EXPECT_EQ(e["default"].dump(), r[2]);
        // The same column serves both defaults, since nothing overrides the plain one.
        EXPECT_EQ(e["effective_default"].dump(), r[2]);
        EXPECT_EQ(e["display_name"], r[3]);
    }
}

// Walks the INI text line by line, remembers the latest group heading, and compares each key
// line's value and comment with what the schema entry would produce. The two key sets and the
// headings are compared at the end.
TEST(QolSchema, TheDefaultIniHoldsEveryKeyInUseAtItsEffectiveDefault) {
    const Json& schema = qol_schema();
    // Taken from the schema itself, so this test follows a key that is added or becomes deprecated
    // without a list of its own.
    std::set<std::string> in_use;
    for (auto& [key, e] : schema.at("keys").items())
        if (!e["deprecated"].get<bool>()) in_use.insert(key);

    std::set<std::string> seen;
    std::string group;
    std::vector<std::string> groups;
    for (auto line : vx::text::split_lines(DEFAULT_QOL_INI)) {
        if (line.starts_with("; --- ")) {
            // Drops the six characters of the opening mark and four at the end: "; --- Input ---"
            // has 15 characters, and the 5 from position 6 are kept.
            groups.emplace_back(line.substr(6, line.size() - 10));
            continue;
        }
        // This has to come after the heading check, because a heading starts with ";" too and
        // would be skipped, leaving the group unknown.
        if (line.starts_with(";") || line.starts_with("[") || line.empty()) continue;
        // In "fpsLimit=60    ; FPS cap (range 0..240)" eq is 8 and sep is 11. The value is the 2
        // characters from 9, and the comment starts at 17, past the six characters of the
        // separator.
        auto eq = line.find('='), sep = line.find("    ; ");
        // The cuts below calculate with both positions, so a line without either mark must end the
        // test here.
        ASSERT_TRUE(eq != std::string_view::npos && sep != std::string_view::npos) << line;
        std::string key(line.substr(0, eq));
        SCOPED_TRACE(key);
        const Json& e = schema.at("keys").at(key);
        // insert reports false for a key seen before. The set comparison at the end could not
        // notice a repeated key.
        EXPECT_TRUE(seen.insert(key).second);
        // A heading has to stand before the first key line, since back needs a non-empty list.
        EXPECT_EQ(e["category"], groups.back());
        // The value is the effective default in the INI text of its kind.
        auto value = vx::record::read<QolValue>(e["effective_default"]);
        ASSERT_TRUE(value);
        if (e["kind"] == "bool") value = QolValue(std::get<bool>(*value));
        // The length leaves out the "=" itself. The expected text comes from qol_value_text, so
        // the default file is held to the same spelling of values as that function gives.
        EXPECT_EQ(line.substr(eq + 1, sep - eq - 1), qol_value_text(*value));
        // The comment: the label ("?" for its dash) and the range or the choices.
        std::string comment = e["display_name"].get<std::string>();
        // The dash takes three bytes in UTF-8, hence the 3, and one "?" replaces them all:
        // "(SECURITY — keep off)" becomes "(SECURITY ? keep off)".
        if (auto dash = comment.find("—"); dash != std::string::npos) comment.replace(dash, 3, "?");
        const Json& range = e["range"];
        // dump keeps the fraction of float limits, so uiScale ends in "(range 1.0..3.0)" while
        // integer limits have no point.
        if (range.is_array())
            comment += " (range " + range[0].dump() + ".." + range[1].dump() + ")";
        // The choices can be fixed text because toolbarSize is the one key in use that has a list.
        // A second dropdown would need them built from its own entry.
        if (e["enum"].is_array()) comment += " (one of: normal, big)";
        EXPECT_EQ(line.substr(sep + 6), comment);
    }
    // Equality works in both directions: a key in use that the file lacks fails, and so does a
    // deprecated key that the file still sets.
    EXPECT_EQ(seen, in_use);
    std::vector<std::string> categories = schema.at("categories");
    // The list is a copy, so the schema keeps its last category. That one has no heading in the
    // file, as none of its keys appear there.
    categories.pop_back(); // "Deprecated"
    // The order of the headings is compared as well, and a group that appears twice fails.
    EXPECT_EQ(groups, categories);
}

// Eight tasks ask for the schema at once; the async policy gives each its own thread instead of
// running it later inside get. Whether this really is the first use depends on which tests ran
// before in the same process.
TEST(QolSchema, TheFirstUseMayComeFromManyThreadsAtOnce) {
    std::vector<std::future<const Json*>> uses;
    for (int i = 0; i < 8; ++i)
        uses.push_back(std::async(std::launch::async, [] { return &qol_schema(); }));
    const Json* first = uses[0].get();
    // Addresses are compared, not contents, so equal copies built by different threads would fail.
    // The loop starts at 1 because a future gives its result only once and the first has been
    // read.
    for (std::size_t i = 1; i < uses.size(); ++i) EXPECT_EQ(uses[i].get(), first);
}
