// Launcher settings, game settings and the token record.
#include "state/settings.h"

#include <gtest/gtest.h>

using namespace vx::state;
namespace record = vx::record;

namespace {

// An empty error means that only the refusal is checked, not its wording.
struct Refusal {
    std::string text;
    std::string error;
};

// The record type cannot be deduced and must be named in the call. ASSERT_FALSE returns from this
// helper only, so the first text that is wrongly accepted ends its table while the calling test
// carries on.
template <class T>
void expect_refusals(const std::vector<Refusal>& cases) {
    for (const auto& c : cases) {
        auto read = record::from_text<T>(c.text);
        ASSERT_FALSE(read) << c.text;
        if (!c.error.empty()) {
            EXPECT_EQ(read.error(), c.error) << c.text;
        }
    }
}

// Holds the members that LocalSettings requires, with the closing brace still open. It is not
// valid JSON until settings_with has finished it.
constexpr const char* kSettingsHead =
    R"({"autoUpdate":true,"concurrentDownloads":4,"launchArgs":"","telemetryEnabled":true)";

// The rest must be empty or begin with a comma, since it follows directly after the last required
// member.
std::string settings_with(const std::string& rest) { return std::string(kSettingsHead) + rest + "}"; }

} // namespace

TEST(GameSettings, RendererAloneMayBeMissing) {
    auto game = record::from_text<GameSettings>(R"({"ramMb":4096,"zoom":12,"allowMultiInstance":false})");
    ASSERT_TRUE(game) << game.error();
    EXPECT_EQ(*game, (GameSettings{4096, 12, false, "directx"}));

    // Only the last member has a default, so an array may stop after three elements but not after
    // two.
    auto array = record::from_text<GameSettings>("[2048, 10, true]");
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(*array, GameSettings{});

    // A missing renderer falls back to "directx", but a null one is refused. The unknown member
    // "extra" is skipped, and "RamMb" is just as unknown, which leaves `ramMb` missing.
    expect_refusals<GameSettings>({
        {R"({"ramMb":4096,"zoom":12,"allowMultiInstance":false,"renderer":null})",
         "invalid type: null, expected a string"},
        {"{}", "missing field `ramMb`"},
        {R"({"RamMb":1,"zoom":12,"allowMultiInstance":false,"extra":{"a":[null]}})", "missing field `ramMb`"},
        {"[2048, 10]", "invalid length 2, expected struct GameSettings with 4 elements"},
        {R"([2048, 10, true, "vulkan", 1])", "invalid length 5, expected fewer elements in array"},
        {R"({"ramMb":1,"zoom":2,"zoom":2,"allowMultiInstance":true})", "duplicate field `zoom`"},
        {"null", "invalid type: null, expected struct GameSettings"},
        // The first problem in the input is the one reported, before any missing member.
        {R"({"zoom":"near"})", R"(invalid type: string "near", expected u32)"},
    });
}

TEST(LocalSettings, MembersMissingOrNullFollowTheirRules) {
    // With only the required members present, the speed limit is unset and the game settings take
    // their defaults.
    auto plain = record::from_text<LocalSettings>(settings_with(""));
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(*plain, LocalSettings{});

    auto null_limit = record::from_text<LocalSettings>(settings_with(R"(,"speedLimit":null)"));
    ASSERT_TRUE(null_limit) << null_limit.error();
    EXPECT_EQ(null_limit->speed_limit, std::nullopt);

    // Zero is a value of its own for the speed limit and is not folded into "no limit". Reading
    // sets no lower bound on the downloads either. The game settings were absent from the input
    // but are written in full.
    auto zero_limit = record::from_text<LocalSettings>(
        R"({"autoUpdate":false,"concurrentDownloads":0,"speedLimit":0,"launchArgs":"-x","telemetryEnabled":false})");
    ASSERT_TRUE(zero_limit) << zero_limit.error();
    EXPECT_EQ(zero_limit->speed_limit, 0u);
    EXPECT_EQ(zero_limit->concurrent_downloads, 0u);
    EXPECT_EQ(record::to_compact_text(*zero_limit),
              R"({"autoUpdate":false,"concurrentDownloads":0,"speedLimit":0,"launchArgs":"-x",)"
              R"("telemetryEnabled":false,"game":{"ramMb":2048,"zoom":10,"allowMultiInstance":true,"renderer":"directx"}})");

    // The null in third place stands for the speed limit. Only the game settings at the end may be
    // left off.
    auto five = record::from_text<LocalSettings>(R"([true, 8, null, "", true])");
    ASSERT_TRUE(five) << five.error();
    EXPECT_EQ(five->game, GameSettings{});
    EXPECT_EQ(five->concurrent_downloads, 8u);

    // When several members are missing, the first in the record's order is named: the first case
    // lacks `launchArgs` too. A 32-bit member tells two faults apart. 4.0 has the wrong type
    // although it is whole, while -1 and 4294967296 are integers with a value out of range.
    expect_refusals<LocalSettings>({
        {R"({"concurrentDownloads":4,"telemetryEnabled":true})", "missing field `autoUpdate`"},
        {settings_with(R"(,"game":null)"), "invalid type: null, expected struct GameSettings"},
        {R"({"autoUpdate":true,"concurrentDownloads":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"autoUpdate":true,"concurrentDownloads":4.5})", "invalid type: floating point `4.5`, expected u32"},
        {R"({"autoUpdate":true,"concurrentDownloads":4.0})", "invalid type: floating point `4.0`, expected u32"},
        {R"({"autoUpdate":true,"concurrentDownloads":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"([true, 8, null, ""])", "invalid length 4, expected struct LocalSettings with 6 elements"},
        {"{}", "missing field `autoUpdate`"},
    });
}

TEST(AuthState, TokensAreOpaqueOptionalTexts) {
    // As an object the record may lack all its members, but as an array it needs all three places,
    // even if they hold null.
    auto empty = record::from_text<AuthState>("{}");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, AuthState{});
    EXPECT_EQ(record::to_compact_text(AuthState{}),
              R"({"accessToken":null,"refreshToken":null,"expiresAt":null})");

    auto nulls = record::from_text<AuthState>("[null, null, null]");
    ASSERT_TRUE(nulls) << nulls.error();
    EXPECT_EQ(*nulls, AuthState{});

    // An empty token is still a token and differs from null. Spaces are kept, and a negative
    // expiry is accepted.
    auto kept = record::from_text<AuthState>(R"({"accessToken":"","refreshToken":" r ","expiresAt":-5})");
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(*kept, (AuthState{"", " r ", -5}));

    // 1e3 counts as floating point because of its exponent, and the message shows it as 1000.0.
    // 9223372036854775808 is one past the largest signed 64-bit integer.
    expect_refusals<AuthState>({
        {"[null, null]", "invalid length 2, expected struct AuthState with 3 elements"},
        {R"({"expiresAt":1e3})", "invalid type: floating point `1000.0`, expected i64"},
        {R"({"expiresAt":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {R"({"expiresAt":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"accessToken":1})", "invalid type: integer `1`, expected a string"},
        {R"({} x)", ""}, // trailing characters
    });
}

TEST(SettingsRecords, WriteAndReadBackInEveryForm) {
    // The quotes in the launch arguments and the backslash and accented letter in the token
    // exercise escaping both ways.
    LocalSettings settings{false, 2, 1500, "-windowed \"x\"", false, {512, 25, false, "vulkan"}};
    AuthState auth{"a\u00e9\\", std::nullopt, 1700000000};
    for (const auto& text : {record::to_compact_text(settings), record::to_pretty_text(settings)})
        EXPECT_EQ(record::from_text<LocalSettings>(text).value(), settings) << text;
    EXPECT_EQ(record::read<LocalSettings>(record::write(settings)).value(), settings);
    for (const auto& text : {record::to_compact_text(auth), record::to_pretty_text(auth)})
        EXPECT_EQ(record::from_text<AuthState>(text).value(), auth) << text;
    // The backslash is doubled, while the accented letter is written as itself and not as an
    // escape.
    EXPECT_EQ(record::to_pretty_text(auth),
              "{\n  \"accessToken\": \"a\u00e9\\\\\",\n  \"refreshToken\": null,\n  \"expiresAt\": 1700000000\n}");
}
