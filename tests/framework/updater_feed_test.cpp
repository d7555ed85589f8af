// The update feed's answers: no update, an offer, and answers that cannot be read.
#include "framework/updater_feed.h"

#include <gtest/gtest.h>

using namespace vx::framework::updater;

namespace {

// The version each answer is compared with. 0.2.4 itself, 0.2.3 and 0.2.4+rebuild give no offer,
// while 0.2.5 and 1.0.0 do.
const SemVer kRunning = *parse_semver("0.2.4");
// The size cases below sit around this limit: 4096 is accepted, and 1000001, one byte more than
// the limit, is refused.
constexpr std::uint64_t kLimit = 1000000;

// Builds an answer with the four fields an offer needs. `more` is pasted in just before the
// closing brace, so it has to start with a comma, and neither argument is escaped.
std::string answer(const std::string &version, const std::string &more = "") {
    return R"({"version":")" + version +
           R"(","url":"https://u.example/p.tar.gz","size":4096,"signature":"sig")" + more + "}";
}

auto read(long status, std::string_view body) {
    return read_feed_answer(status, body, kRunning, kLimit);
}

} // namespace

TEST(UpdaterFeed, OffersOnlyNewerVersions) {
    // The result has two layers: the outer one holds an error or a value, the inner one an offer
    // or nothing. value() throws on an error, so an unreadable answer cannot pass here as "no
    // update".
    EXPECT_EQ(read(204, "").value(), std::nullopt);
    EXPECT_EQ(read(200, answer("0.2.4")).value(), std::nullopt);
    EXPECT_EQ(read(200, answer("0.2.3")).value(), std::nullopt);
    // Build metadata after the plus sign does not count in semantic version precedence, so this
    // ranks equal to the running 0.2.4.
    EXPECT_EQ(read(200, answer("0.2.4+rebuild")).value(), std::nullopt);
    // An answer that offers nothing newer needs no package size.
    EXPECT_EQ(read(200, R"({"version":"0.2.4"})").value(), std::nullopt);

    auto offer = read(
        200,
        answer("0.2.5",
               R"(,"notes":"Fixes","pubDate":"2025-01-01T00:00:00Z","mandatory":false,"extra":1)"));
    // Both layers must hold something before the double dereference below. The message asks for
    // error() only when the outer layer has failed, because calling it on a value is undefined.
    ASSERT_TRUE(offer && *offer) << (offer ? "none" : offer.error());
    EXPECT_EQ((*offer)->version, "0.2.5");
    EXPECT_EQ((*offer)->notes, "Fixes");
    EXPECT_EQ((*offer)->pub_date, "2025-01-01T00:00:00Z");
    // An explicit false is kept apart from a missing or null field, which the bare answer below
    // reads as nullopt.
    EXPECT_EQ((*offer)->mandatory, false);
    EXPECT_EQ((*offer)->package_url, "https://u.example/p.tar.gz");
    EXPECT_EQ((*offer)->package_size, 4096u);
    EXPECT_EQ((*offer)->signature, "sig");

    // A null optional field counts as absent, unlike one of the wrong type, which the next test
    // expects to be an error.
    auto bare = read(200, answer("1.0.0", R"(,"notes":null,"mandatory":null)"));
    ASSERT_TRUE(bare && *bare);
    EXPECT_EQ((*bare)->notes, std::nullopt);
    EXPECT_EQ((*bare)->mandatory, std::nullopt);
}

TEST(UpdaterFeed, UnreadableAnswersAreErrors) {
    struct Case {
        long status;
        std::string body;
        // Only the start of the expected message. Entries that end in a colon and a space leave
        // the detail after it open.
        std::string error;
    } cases[] = {
        {500, "", "the update feed answered with status 500"},
        {404, "", "the update feed answered with status 404"},
        {200, "<html>", "the update feed's answer is not JSON: "},
        {200, "[]", "the update feed's answer is not a JSON object"},
        {200, "{\"version\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
         "the update feed's answer is not JSON: recursion limit exceeded"},
        {200, R"({"url":"u","signature":"s"})", "the update feed's answer has no `version`"},
        {200, answer("latest"), "the update feed's version latest is not a semantic version"},
        {200, R"({"version":"0.2.5","signature":"s"})", "the update feed's answer has no `url`"},
        {200, R"({"version":"0.2.5","url":"u","size":1})",
         "the update feed's answer has no `signature`"},
        {200, answer("0.2.5", R"(,"mandatory":"yes")"),
         "the update feed's `mandatory` is not true or false"},
        {200, answer("0.2.5", R"(,"notes":5)"), "the update feed's `notes` is not text"},
        {200, R"({"version":2,"url":"u","signature":"s"})",
         "the update feed's `version` is not text"},
        // The package's size bounds the download: an offer without one is refused.
        {200, R"({"version":"0.2.5","url":"u","signature":"s"})",
         "the update feed's answer has no `size`"},
        {200, R"({"version":"0.2.5","url":"u","size":null,"signature":"s"})",
         "the update feed's answer has no `size`"},
        {200, R"({"version":"0.2.5","url":"u","size":"4096","signature":"s"})",
         "the update feed's `size` is not a byte count: invalid type: string \"4096\""},
        {200, R"({"version":"0.2.5","url":"u","size":-1,"signature":"s"})",
         "the update feed's `size` is not a byte count: "},
        {200, R"({"version":"0.2.5","url":"u","size":2.5,"signature":"s"})",
         "the update feed's `size` is not a byte count: "},
        {200, R"({"version":"0.2.5","url":"u","size":0,"signature":"s"})",
         "the update feed's `size` is 0"},
        {200, R"({"version":"0.2.5","url":"u","size":1000001,"signature":"s"})",
         "the update feed's package of 1000001 bytes is larger than the limit of 1000000 bytes"},
    };
    for (const auto &c : cases) {
        auto got = read(c.status, c.body);
        // Stops the test here on a value, since error() below may be called only on a failure.
        ASSERT_FALSE(got) << c.body;
        EXPECT_EQ(got.error().substr(0, c.error.size()), c.error) << got.error();
    }
}
