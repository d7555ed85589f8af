// Fetching channel manifests from the loopback update server through UPDATER_API_URL: the byte
// limit (counted at a server of its own), the time limit over the reading, the refusals.
#include "patcher/manifest_fetch.h"
#include "patcher/manifest_shared.h"
#include "tests/support/eventually.h"
#include "tests/support/scoped_env.h"
#include "tests/support/update_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

using namespace vx::patcher;
using vx::Json;
using vx::testing::Reply;
using vx::testing::ScopedEnv;
using vx::testing::UpdateServer;

namespace {

// Given where time should not decide the outcome. Tests about time or very large bodies pass their
// own limit or their own clock instead.
constexpr std::chrono::seconds kLimit{10};

// The most bytes TCP lets wait in the kernel on the two ends of a connection: the largest receive
// buffer and the largest send buffer (the third figure of each setting).
std::uint64_t socket_buffer_bytes() {
    // If the setting can't be read, the three figures stay 0 and the failure names the path.
    // EXPECT is used because ASSERT returns without a value, which a lambda returning a number
    // can't do.
    auto largest = [](const char *setting) {
        std::ifstream in(setting);
        std::uint64_t least = 0, initial = 0, most = 0;
        in >> least >> initial >> most;
        EXPECT_TRUE(in) << setting;
        return most;
    };
    // With maxima of 6291456 and 4194304, for example, the result is 10485760 bytes.
    return largest("/proc/sys/net/ipv4/tcp_rmem") + largest("/proc/sys/net/ipv4/tcp_wmem");
}

// A loopback server of one endless body at "/manifest.json" that counts the bytes it handed to
// the connection, to tell how much a client let come before it stopped reading. The body comes
// with `announced` as its Content-Length, or chunked; it ends after `cap` bytes, so that a test
// of a client without a limit ends too.
class CountingBodyServer {
public:
    // When the constructor returns, the port is known and the server accepts connections, so url()
    // can be fetched at once. The handlers capture `this`, so the object has to stay where it was
    // built.
    CountingBodyServer(std::optional<std::uint64_t> announced, std::uint64_t cap) {
        server_.Get("/manifest.json",
                    [this, announced, cap](const httplib::Request &, httplib::Response &res) {
                        // Captures by value, except for `this`, because the providers below keep a
                        // copy and run it after this handler has returned.
                        auto more = [this, cap](std::size_t offset, httplib::DataSink &sink) {
                            static const std::string piece(64 * 1024, 'x');
                            // The cap is tested before the write, so nothing more goes out once
                            // `offset` has reached it. A failed write means the client is gone.
                            // Returning false ends the response in both cases.
                            if (offset >= cap || !sink.write(piece.data(), piece.size()))
                                return false;
                            // Counted after the write succeeded, so a piece that the connection
                            // refused is not in the total.
                            sent_ += piece.size();
                            return true;
                        };
                        // httplib calls this when it lets go of the body, whether it was completed
                        // or broken off. No piece is counted after that, which is why bytes_sent()
                        // is final once done_ is true.
                        auto ended = [this](bool) { done_ = true; };
                        // A Content-Length lets a client refuse the body from the head alone. A
                        // chunked body announces no size, so the client has to count what arrives.
                        if (announced)
                            res.set_content_provider(
                                *announced, "application/json",
                                [more](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                    return more(offset, sink);
                                },
                                ended);
                        else
                            res.set_chunked_content_provider("application/json", more, ended);
                    });
        // Binding happens before the thread starts, so port_ is written before anyone can read it,
        // and the system picks a free port, which keeps parallel runs from colliding.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Without this wait a short-lived object could call stop() before the server loop runs,
        // and the join in the destructor might then never end.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~CountingBodyServer() {
        // stop() makes listen_after_bind() return so that the join can finish. The join comes
        // before the members go, since the handlers still write sent_ and done_ until then.
        server_.stop();
        thread_.join();
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/manifest.json";
    }
    // Whether the server has finished with the body (the client left or the cap was reached).
    bool done() const { return done_; }
    // Still growing while the body is being sent, so wait for done() before comparing it.
    std::uint64_t bytes_sent() const { return sent_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    // Written on the server's threads and read on the test's thread, hence atomic, like done_.
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<bool> done_{false};
};

// `name` is pasted into the text as it is, so it must hold nothing that JSON would need escaped,
// such as a quote or a backslash.
Json channel_manifest(const std::string &name) {
    return Json::parse(
        R"({"updatedAt":"2025-03-01T12:30:00Z","files":[{"name":")" + name +
        R"(","url":"https://c/f","size":3,"md5":"0123456789abcdef0123456789abcdef"}]})");
}

} // namespace

TEST(FetchUpdaterManifest, EachChannelFetchesItsOwnFileWithTheLauncherUserAgent) {
    UpdateServer server;
    // Has to be in place before updater_manifest_url() is called below. Declared after the server,
    // it is undone before the server goes away.
    ScopedEnv env("UPDATER_API_URL", server.base_url());
    server.set_manifest("/manifest.json", channel_manifest("live.pak"));
    server.set_manifest("/manifest-tc.json", channel_manifest("tc.pak"));
    server.set_manifest("/manifest-dev.json", channel_manifest("dev.pak"));
    // The channel names vary in case on purpose: "ptu" has to lead to the tc file, and "Dev" to
    // the dev file.
    for (auto [channel, file] :
         {std::pair{"LIVE", "live.pak"}, {"ptu", "tc.pak"}, {"Dev", "dev.pak"}}) {
        auto m = fetch_updater_manifest(updater_manifest_url(channel), kLimit);
        ASSERT_TRUE(m) << channel << ": " << m.error().message;
        EXPECT_EQ(build_updater_plan(*m, channel).files.at(0).path, file);
    }
    // Read for one channel, only that channel's own further list is kept.
    server.set_manifest("/manifest-tc.json", Json::parse(R"({"files":[["a","u"]],"tc":[["t","u"]],
        "dev":[["d","u"]],"live":[["l","u"]]})"));
    // The reply set just before carries tc, dev and live lists, so a count of one shows that the
    // other two were dropped.
    auto tc = fetch_updater_manifest(updater_manifest_url("TC"), {kLimit, "TC"});
    ASSERT_TRUE(tc) << tc.error().message;
    EXPECT_EQ(tc->channel_lists.size(), 1u);
    EXPECT_TRUE(tc->channel_lists.contains("tc"));
    auto requests = server.requests();
    // Three requests from the loop and one for "TC". This is an ASSERT because the lines below
    // index into the list.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].path, "/updater/manifest-tc.json");
    EXPECT_EQ(requests[2].path, "/updater/manifest-dev.json");
    for (const auto &r : requests)
        EXPECT_EQ(r.header("User-Agent"), "VexmoorLauncher/1.0");
}

TEST(FetchUpdaterManifest, UnreachableServerGivesCdnUnavailableWithAddressAndStatus) {
    UpdateServer server;
    Reply silent = Reply::json(channel_manifest("x"));
    // Far longer than the 300 ms this case is given, so the limit runs out before the reply comes.
    silent.delay = std::chrono::seconds(5);
    server.on("/silent.json", silent);
    server.on("/error.json", Reply::status_only(500));
    auto closed =
        "http://127.0.0.1:" + std::to_string(vx::testing::closed_loopback_port()) + "/m.json";
    struct Case {
        std::string url;
        std::chrono::milliseconds limit;
        std::string status;
    };
    // An HTTP answer puts its status code in the detail. Where no answer comes, be it a timeout, a
    // closed port, an unreachable host or a malformed address, the text is "connection failed".
    const Case cases[] = {
        {server.url("/missing.json"), kLimit, "404"},
        {server.url("/error.json"), kLimit, "500"},
        {server.url("/silent.json"), std::chrono::milliseconds(300), "connection failed"},
        {closed, kLimit, "connection failed"},
        {"http://updates.example/updater/manifest.json", kLimit, "connection failed"},
        {"not a url", kLimit, "connection failed"},
    };
    for (const auto &c : cases) {
        auto m = fetch_updater_manifest(c.url, c.limit);
        ASSERT_FALSE(m) << c.url;
        // Compares the whole text, so the code, the wording, the order of the keys and the
        // recoverable flag are all pinned. The address is inserted unescaped, which works because
        // none of these needs escaping.
        EXPECT_EQ(
            patch_error_to_json(m.error()),
            R"({"code":"CDN_UNAVAILABLE","message":"The update server is temporarily unreachable. Please try again in a few minutes.","detail":"URL: )" +
                c.url + ", status: " + c.status + R"(","recoverable":true})");
    }
}

TEST(FetchUpdaterManifest, BodiesThatAreNoManifestGiveManifestMismatch) {
    UpdateServer server;
    // Valid JSON, so it gets past the parser and is refused for not being an object, unlike the
    // HTML and plain text bodies.
    server.on("/array.json", Reply::ok("[]", "application/json"));
    server.on("/html.json",
              Reply::ok("<!DOCTYPE html><html><body>Oops</body></html>", "text/html"));
    server.on("/text.json", Reply::ok("not json at all", "text/plain"));
    server.on("/nolist.json", Reply::ok(R"({"updatedAt":"x"})", "application/json"));
    // Beginnings of messages, because the parser's own explanation follows the colon and is not
    // pinned here.
    const std::pair<const char *, const char *> cases[] = {
        {"/array.json", "Updater manifest is not a JSON object"},
        {"/html.json", "Failed to parse updater manifest: "},
        {"/text.json", "Failed to parse updater manifest: "},
        {"/nolist.json", "Updater manifest has no usable file list"},
    };
    for (const auto &[path, message] : cases) {
        auto m = fetch_updater_manifest(server.url(path), kLimit);
        ASSERT_FALSE(m) << path;
        EXPECT_EQ(m.error().code, PatchErrorCode::ManifestMismatch) << path;
        EXPECT_TRUE(m.error().message.starts_with(message)) << m.error().message;
        // The server did answer, so the detail stays null instead of naming an address and a
        // status as the unreachable errors do.
        EXPECT_TRUE(patch_error_to_json(m.error()).find("\"detail\":null") != std::string::npos);
    }
}

TEST(FetchUpdaterManifest, RedirectsOnLoopbackAreFollowedAndLatin1BodiesDecoded) {
    UpdateServer server;
    server.on("/old.json", Reply::redirect("/new.json", 301));
    // The byte E9 is é in ISO-8859-1 but is not valid UTF-8 by itself, so the body has to be
    // converted according to its charset. The empty file list is accepted, whereas a missing one
    // is refused.
    server.on("/new.json", Reply::ok("{\"updatedAt\":\"caf\xE9\",\"files\":[]}",
                                     "application/json; charset=iso-8859-1"));
    auto m = fetch_updater_manifest(server.url("/old.json"), kLimit);
    ASSERT_TRUE(m) << m.error().message;
    // The same é in UTF-8, where U+00E9 takes the two bytes C3 A9.
    EXPECT_EQ(m->updated_at, "caf\xC3\xA9");
}

TEST(FetchUpdaterManifest, AManifestBeyondItsLimitIsRefusedAsItArrives) {
    // What may be on its way when the client stops reading: the kernel's buffers on both ends
    // of the connection, and the piece the server is writing.
    const std::uint64_t in_flight = socket_buffer_bytes() + (1u << 20);
    // A client without a limit reads all of it (and fails on its end when it is cut).
    const std::uint64_t cap = kMaxManifestBytes + in_flight + (32u << 20);
    struct Case {
        const char *name;
        std::optional<std::uint64_t> announced;
        std::uint64_t at_least, at_most;
    };
    // With 10 MiB of socket buffers, in_flight is 11 MiB and cap is 75 MiB. The endless body must
    // then stop between 32 and 43 MiB and the announced one by 11 MiB, while a client that read
    // everything would exceed either upper bound.
    const Case cases[] = {
        // Read up to the limit, not beyond.
        {"endless", std::nullopt, kMaxManifestBytes, kMaxManifestBytes + in_flight},
        // Refused by its head: the body is never read.
        {"announced", cap, 0, in_flight},
    };
    for (const auto &c : cases) {
        // A new server for each case, so that the count and the done flag start from zero.
        CountingBodyServer server(c.announced, cap);
        // A time limit far beyond what 32 MiB take on loopback, so only the size can end it.
        auto m = fetch_updater_manifest(server.url(), std::chrono::minutes(2));
        ASSERT_FALSE(m) << c.name;
        EXPECT_EQ(
            patch_error_to_json(m.error()),
            R"({"code":"CDN_UNAVAILABLE","message":"The update server is temporarily unreachable. Please try again in a few minutes.","detail":"URL: )" +
                server.url() +
                R"(, status: manifest larger than 33554432 bytes","recoverable":true})")
            << c.name;
        // The fetch returns before the server notices that the client has left, so the count is
        // compared only after the server has let go of the body.
        ASSERT_TRUE(vx::testing::eventually([&] { return server.done(); })) << c.name;
        EXPECT_GE(server.bytes_sent(), c.at_least) << c.name;
        EXPECT_LE(server.bytes_sent(), c.at_most) << c.name;
    }
}

TEST(FetchUpdaterManifest, TheTimeLimitCoversTheReadingOfTheBody) {
    UpdateServer server;
    Json files = Json::array();
    for (int i = 0; i < 5000; ++i)
        files.push_back({{"name", "f" + std::to_string(i)}, {"url", "https://c/f"}, {"size", 1}});
    server.on("/big.json", Reply::json({{"updatedAt", "t"}, {"files", files}}));
    // Both option sets below answer from this one reading, so the outcome does not depend on how
    // fast the machine is.
    auto start = std::chrono::steady_clock::now();
    // The clock reads the start once (for the deadline), then the deadline itself.
    int readings = 0;
    // The deadline becomes start + 10 s, and the later readings return exactly that moment, so
    // reaching the deadline already counts as too late. The lambda holds references to `readings`
    // and `start`, which must outlive the fetch.
    ManifestFetchOptions late{kLimit, std::nullopt,
                              [&] { return readings++ == 0 ? start : start + kLimit; }};
    auto m = fetch_updater_manifest(server.url("/big.json"), late);
    ASSERT_FALSE(m);
    EXPECT_EQ(
        patch_error_to_json(m.error()),
        R"({"code":"CDN_UNAVAILABLE","message":"The update server is temporarily unreachable. Please try again in a few minutes.","detail":"URL: )" +
            server.url("/big.json") + R"(, status: connection failed","recoverable":true})");

    // The same document under a clock that stands still. Its success shows that the refusal above
    // came from the time and not from the body.
    ManifestFetchOptions in_time{kLimit, std::nullopt, [&] { return start; }};
    auto read = fetch_updater_manifest(server.url("/big.json"), in_time);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->files.size(), 5000u);
}

TEST(FetchUpdaterManifest, HostileShapesAreRefusedWithTheirReason) {
    UpdateServer server;
    // `empties` copies the head here, before the loop lengthens either text.
    std::string zeros = R"({"files":[)", empties = zeros;
    for (int i = 0; i < 100000; ++i) {
        zeros += "0,";
        empties += "[],";
    }
    // The last element is added without a comma, which keeps the JSON valid, so the refusal comes
    // from the shape of the entries and not from a syntax error.
    server.on("/zeros.json", Reply::ok(zeros + "0]}", "application/json"));
    server.on("/empties.json", Reply::ok(empties + "[]]}", "application/json"));
    const std::pair<const char *, const char *> cases[] = {
        {"/zeros.json", "Updater manifest has no usable file list: `files`: invalid type: integer "
                        "`0`, expected struct UpdaterFileEntry"},
        {"/empties.json", "Updater manifest has no usable file list: `files`: invalid length 0, "
                          "expected struct UpdaterFileEntry with 4 elements"},
    };
    for (const auto &[path, message] : cases) {
        auto m = fetch_updater_manifest(server.url(path), kLimit);
        ASSERT_FALSE(m) << path;
        // The message is placed in the expected JSON unescaped, so it must hold no quotes or
        // backslashes. The backticks need no escaping.
        EXPECT_EQ(patch_error_to_json(m.error()), R"({"code":"MANIFEST_MISMATCH","message":")" +
                                                      std::string(message) +
                                                      R"(","detail":null,"recoverable":true})");
    }
}

TEST(FetchSharedTarget, HoldsTheChannelsTargetAndOfTheFurtherListsOnlyItsOwn) {
    UpdateServer server;
    const std::string text = R"({"updatedAt":"2025-03-01T12:30:00Z",
        "files":[["b","u",2],["a","u",1],["x","",9]],
        "tc":[["b","u2",20],["t","u",3]],"dev":[["d","u",4]],"live":[["l","u",5]]})";
    server.on("/m.json", Reply::ok(text, "application/json"));
    auto shared = fetch_shared_target(server.url("/m.json"), "TC", kLimit);
    ASSERT_TRUE(shared) << shared.error().message;
    // The first star opens the expected result and the second the pointer in it. `shared` must
    // live as long as this reference is used.
    const auto &target = **shared;
    EXPECT_EQ(target.manifest.channel_lists.size(), 1u);
    // The reference plan comes from the full text with all the further lists kept, so equality
    // shows that dropping the dev and live lists changes neither the version nor the files for TC.
    auto plan = build_updater_plan(parse_updater_manifest(text).value(), "TC");
    EXPECT_EQ(target.version, plan.version);
    std::vector<std::pair<std::string, std::uint64_t>> files, planned;
    // target.files holds positions in manifest.entries rather than copies, so names and sizes are
    // looked up there.
    for (std::size_t index : target.files)
        files.emplace_back(target.manifest.entries[index].name,
                           target.manifest.entries[index].size);
    for (const auto &file : plan.files)
        planned.emplace_back(file.path, file.size);
    // Compares vectors, so the order of the files must agree as well.
    EXPECT_EQ(files, planned);
    // Keeps two empty lists from passing as equal. `files` and `tc` name b, a, x and t, with b in
    // both and x without a url, and three remain.
    EXPECT_EQ(files.size(), 3u);

    server.on("/gone.json", Reply::status_only(404));
    auto gone = fetch_shared_target(server.url("/gone.json"), "TC", kLimit);
    ASSERT_FALSE(gone);
    // The failure has to be the very error that update_server_unreachable() builds from the
    // address and the status.
    EXPECT_EQ(gone.error(), update_server_unreachable(server.url("/gone.json"), 404));
}
