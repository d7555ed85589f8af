// The HTTP client against the loopback server: streaming, stopping, redirects checked hop by hop,
// the time limit, the address rule, TLS verification and text decoding; status texts.
#include "lib/http_client.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"
#include "tests/support/update_server.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

using namespace vx::http;
using vx::testing::Reply;
using vx::testing::UpdateServer;

namespace {

// Far more than any body these tests collect.
constexpr std::uint64_t kBodyLimit = 1 << 20;

Client client(std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    return Client({"VexmoorLauncher/1.0", timeout});
}

} // namespace

TEST(HttpClient, StreamsTheBodyInBlocksAfterTheHead) {
    UpdateServer server;
    std::string body(300000, 'x');
    // Bytes that depend on their position let the comparison below notice swapped blocks, which
    // one repeated letter would hide.
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    server.on("/f", Reply::ok(body, "application/x-test"));
    auto c = client();
    std::optional<ResponseHead> seen;
    std::string received;
    int blocks = 0;
    auto head = c.get(
        server.url("/f"),
        [&](const ResponseHead &h) {
            seen = h;
            // The head callback has to run before the first block, so nothing may have been
            // collected yet.
            EXPECT_TRUE(received.empty());
            return true;
        },
        [&](std::string_view block) {
            received.append(block);
            ++blocks;
            return true;
        });
    ASSERT_TRUE(head) << head.error().message;
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->status, 200);
    EXPECT_EQ(seen->content_type, "application/x-test");
    EXPECT_EQ(seen->content_length, body.size());
    EXPECT_EQ(received, body);
    // The exact number of blocks depends on the transport; more than one is enough to show that
    // the body was not handed over in one piece.
    EXPECT_GT(blocks, 1);
    EXPECT_EQ(server.requests().at(0).header("User-Agent"), "VexmoorLauncher/1.0");
}

TEST(HttpClient, ReceiverCanDeclineTheBodyOrStopIt) {
    UpdateServer server;
    server.on("/missing-file", Reply::status_only(404));
    server.on("/big", Reply::ok(std::string(1 << 20, 'b')));
    auto c = client();
    bool got_block = false;
    // Declining the body from the head callback is not a failure: 404 < 300 is false, the block
    // callback never runs, and the call still returns the head. The assignment in the block
    // callback both records the call and returns true.
    auto declined = c.get(
        server.url("/missing-file"), [](const ResponseHead &h) { return h.status < 300; },
        [&](std::string_view) { return got_block = true; });
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->status, 404);
    EXPECT_FALSE(got_block);

    int blocks = 0;
    // The first block gives 1 < 2 and goes on, the second gives 2 < 2 and stops. A count of
    // exactly 2 therefore shows that no block follows the refusal. Unlike a declined head, a stop
    // in the body comes back as an error with its own flag.
    auto stopped = c.get(server.url("/big"), {}, [&](std::string_view) { return ++blocks < 2; });
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().stopped);
    EXPECT_EQ(stopped.error().stage, FailureStage::Body);
    EXPECT_EQ(blocks, 2);
}

TEST(HttpClient, FollowsRedirectsOnLoopbackAndRefusesPlainHttpElsewhere) {
    UpdateServer server;
    // The chain covers a relative target first and then an absolute one sent with status 307. The
    // head returned at the end carries the address of the last hop, not the one asked for.
    server.on("/a", Reply::redirect("/b"));
    server.on("/b", Reply::redirect(server.url("/c"), 307));
    server.on("/c", Reply::ok("done"));
    server.on("/out", Reply::redirect("http://example.com/file"));
    server.on("/ftp", Reply::redirect("ftp://127.0.0.1/file"));
    server.on("/loop", Reply::redirect("/loop"));
    auto c = client();
    auto followed = c.get(server.url("/a"), kBodyLimit);
    ASSERT_TRUE(followed) << followed.error().message;
    EXPECT_EQ(followed->body, "done");
    EXPECT_EQ(followed->head.url, server.url("/c"));

    auto out = c.get(server.url("/out"), kBodyLimit);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().stage, FailureStage::Request);
    EXPECT_NE(out.error().message.find("example.com"), std::string::npos);
    // The host is loopback here, so the refusal can only come from the scheme: a redirect may not
    // leave http and https.
    EXPECT_FALSE(c.get(server.url("/ftp"), kBodyLimit));
    // This address redirects to itself, so only a cap on the number of hops can end the exchange.
    auto loop = c.get(server.url("/loop"), kBodyLimit);
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().message, "too many redirects");
}

TEST(HttpClient, AddressRule) {
    // The scheme is matched without regard to case, and plain http passes for other 127.x.x.x
    // addresses as well as 127.0.0.1. The host has to be compared as a whole:
    // 127.0.0.1.example.com merely begins like a loopback address and is an ordinary name.
    const std::pair<const char *, bool> cases[] = {
        {"https://updates.example/updater/manifest.json", true},
        {"HTTPS://updates.example/x", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.9.8.7/x", true},
        {"http://[::1]:8080/x", true},
        {"http://localhost/x", true},
        {"http://10.0.0.1/x", false},
        {"http://updates.example/x", false},
        {"http://127.0.0.1.example.com/x", false},
        {"file:///etc/passwd", false},
        {"ftp://127.0.0.1/x", false},
        {"not an address", false},
        {"", false},
    };
    for (const auto &[url, allowed] : cases)
        EXPECT_EQ(check_url_allowed(url).has_value(), allowed) << url;
    // Without loopback http (the self-update outside test builds) only https passes.
    for (const auto &[url, allowed] : cases)
        EXPECT_EQ(check_url_allowed(url, false).has_value(),
                  allowed && std::string_view(url).substr(0, 5) != "http:")
            << url;
}

TEST(HttpClient, SendsTheConfiguredHeadersAndCanRefuseLoopbackHttp) {
    UpdateServer server;
    server.on("/x", Reply::ok("x"));
    ClientOptions options;
    options.user_agent = "test-agent";
    options.headers = {"Accept: application/octet-stream"};
    ASSERT_TRUE(Client(options).get(server.url("/x"), kBodyLimit));
    EXPECT_EQ(server.requests().back().header("Accept"), "application/octet-stream");
    // Only this flag changes between the two calls, so the same address that just answered is now
    // refused because of it.
    options.allow_loopback_http = false;
    auto refused = Client(options).get(server.url("/x"), kBodyLimit);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "refused plain http: " + server.url("/x"));
}

// A server that holds its answer until it stops: only the time limit can end the exchange, which
// it does while the server still holds it.
TEST(HttpClient, TimeLimitCoversTheWholeExchange) {
    // Held in an optional so that the server can be destroyed while the request may still be
    // pending.
    std::optional<UpdateServer> server(std::in_place);
    server->on("/slow", Reply::silent());
    auto url = server->url("/slow");
    // The request runs on its own thread so that the test can bound its wait. The address was
    // copied out beforehand, so the task never touches the server object that is reset below.
    auto pending = std::async(std::launch::async,
                              [&] { return client(std::chrono::milliseconds(200)).get(url, kBodyLimit); });
    bool ended = pending.wait_for(vx::testing::kWaitLimit) == std::future_status::ready;
    // This has to come before the assertion: a failed assertion returns, and the destructor of a
    // future from std::async blocks until its task has ended.
    server.reset(); // lets go of an exchange the limit did not end
    ASSERT_TRUE(ended) << "the time limit did not end the exchange";
    auto result = pending.get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().timed_out);
    EXPECT_EQ(result.error().stage, FailureStage::Request);
}

TEST(HttpClient, ABodyThatStallsBelowTheLowSpeedLimitEndsTheExchange) {
    UpdateServer server;
    auto gate = std::make_shared<vx::testing::Gate>();
    Reply stalled = Reply::ok(std::string(4000, 's'));
    // The body goes out as four pieces of 1000 bytes, each needing a pass from the gate.
    stalled.piece_size = 1000;
    stalled.gate = gate;
    server.on("/stall", stalled);
    // No overall time limit is set, so the timeout expected below can only come from the low speed
    // rule.
    ClientOptions options{"VexmoorLauncher/1.0", std::nullopt};
    options.low_speed = ClientOptions::LowSpeed{1000000, std::chrono::seconds(1)};
    Client c(options);
    // One pass lets the first 1000 bytes through and holds back the other 3000. That is far below
    // the threshold of 1000000, and it puts the failure in the body stage, after the head.
    gate->open(1);
    // The rest of the body waits behind the gate, which opens only after the exchange ended.
    auto pending = std::async(std::launch::async, [&] { return c.get(server.url("/stall"), kBodyLimit); });
    bool ended = pending.wait_for(vx::testing::kWaitLimit) == std::future_status::ready;
    // Opened before the assertion for the same reason as the server reset above: an early return
    // would wait in the future's destructor for a transfer that the gate still holds.
    gate->open_all();
    ASSERT_TRUE(ended) << "the stalled body did not end the exchange";
    auto result = pending.get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().timed_out);
    EXPECT_EQ(result.error().stage, FailureStage::Body);
}

TEST(HttpClient, ShortBodyIsABodyFailureAndAClosedPortARequestFailure) {
    UpdateServer server;
    Reply cut = Reply::ok(std::string(100000, 'c'));
    // The head announces 100000 bytes but the connection ends after 1000, so the head is good and
    // the failure belongs to the body.
    cut.cut_after = 1000;
    server.on("/cut", cut);
    auto c = client();
    auto short_body = c.get(server.url("/cut"), kBodyLimit);
    ASSERT_FALSE(short_body);
    EXPECT_EQ(short_body.error().stage, FailureStage::Body);

    auto closed =
        c.get("http://127.0.0.1:" + std::to_string(vx::testing::closed_loopback_port()) + "/x",
              kBodyLimit);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().stage, FailureStage::Request);
}

TEST(HttpClient, CertificatesAreVerified) {
    vx::testing::TempDir dir;
    auto key = (dir / "key.pem").string();
    auto cert = (dir / "cert.pem").string();
    std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                          "-nodes -days 1 -subj /CN=127.0.0.1 "
                          "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                          key + " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    ASSERT_TRUE(tls.is_valid());
    tls.Get("/x", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("secret", "text/plain");
    });
    // Binding is separate from listening so that the port is known before the listener thread
    // starts.
    int port = tls.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { tls.listen_after_bind(); });
    // Without this wait the request, or even the stop call below, could come before the server
    // runs.
    while (!tls.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    auto result = client(std::chrono::seconds(5))
                      .get("https://127.0.0.1:" + std::to_string(port) + "/x", kBodyLimit);
    // Stop and join come before the assertions, because returning early with a joinable
    // std::thread would terminate the whole test program.
    tls.stop();
    listener.join();
    ASSERT_FALSE(result) << "a self-signed certificate must not be trusted";
    EXPECT_EQ(result.error().stage, FailureStage::Request);
}

TEST(HttpClient, DecodesTextByByteOrderMarkThenCharset) {
    // Byte E9 is é in ISO-8859-1 and becomes C3 A9 in UTF-8. The next case checks that a quoted
    // charset name and the alias latin1 give the same result.
    EXPECT_EQ(decode_text("caf\xE9", "text/plain; charset=ISO-8859-1"), "caf\xC3\xA9");
    EXPECT_EQ(decode_text("caf\xE9", "application/json; charset=\"latin1\""), "caf\xC3\xA9");
    // The byte order mark wins over the declared charset and is dropped; read as ISO-8859-1, its
    // three bytes would have turned into visible characters.
    EXPECT_EQ(decode_text("\xEF\xBB\xBF{}", "text/plain; charset=ISO-8859-1"), "{}");
    // FF FE marks UTF-16 in little-endian order, with two bytes for each brace. The length of 6 is
    // given because the literal contains zero bytes, at which a plain C string would end.
    EXPECT_EQ(decode_text(std::string("\xFF\xFE{\0}\0", 6), std::nullopt), "{}");
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xFF escape. The invalid byte becomes U+FFFD, encoded as EF BF BD, and the text around it
    // survives.
    EXPECT_EQ(decode_text("a\xFF"
                          "b",
                          std::nullopt),
              "a\xEF\xBF\xBD"
              "b");
    // An unknown charset is no error: the text is decoded as if none had been declared.
    EXPECT_EQ(decode_text("a\xFF"
                          "b",
                          "text/plain; charset=no-such-charset"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(HttpClient, BlocksArriveWhileTheBodyStreamsAndTheReceiverCanStopMidway) {
    UpdateServer server;
    auto gate = std::make_shared<vx::testing::Gate>();
    Reply streamed = Reply::ok(std::string(5000, 's'));
    streamed.piece_size = 1000;
    streamed.gate = gate;
    server.on("/stream", streamed);
    std::atomic<std::size_t> received{0};
    std::atomic<bool> stop{false};
    auto c = client();
    std::thread receiver([&] {
        auto result = c.get(server.url("/stream"), {}, [&](std::string_view block) {
            received += block.size();
            return !stop.load();
        });
        EXPECT_FALSE(result);
        EXPECT_TRUE(result.error().stopped);
    });
    // Two passes of 1000 bytes each let 2000 of the 5000 bytes through; the receiver counts them
    // on its own thread while the transfer is still open.
    gate->open(2);
    ASSERT_TRUE(gate->wait_until_waiting(2));
    vx::testing::eventually([&] { return received.load() >= 2000; });
    EXPECT_EQ(received.load(), 2000u) << "two pieces passed the gate, and no more";
    // The flag has to be set before the third piece is released, so that the callback counting
    // that piece already returns false.
    stop = true;
    gate->open(1);
    receiver.join();
    // The third piece may arrive in several blocks and the first of them stops the transfer, so
    // the total lies above 2000 but need not reach 3000.
    EXPECT_GT(received.load(), 2000u);
    EXPECT_LE(received.load(), 3000u);
}

TEST(HttpClient, ScriptedAnswersComeBeforeTheStandingOne) {
    UpdateServer server;
    server.on("/flaky", Reply::ok("finally"));
    // The two scripted answers are used up first, whatever the order of registration; the third
    // request then gets the standing one. All three count as requests.
    server.on_next("/flaky", 2, Reply::status_only(503));
    auto c = client();
    EXPECT_EQ(c.get(server.url("/flaky"), kBodyLimit)->head.status, 503);
    EXPECT_EQ(c.get(server.url("/flaky"), kBodyLimit)->head.status, 503);
    auto third = c.get(server.url("/flaky"), kBodyLimit);
    EXPECT_EQ(third->head.status, 200);
    EXPECT_EQ(third->body, "finally");
    EXPECT_EQ(server.request_count("/flaky"), 3u);
}

TEST(HttpStatusText, TheNumberAndItsStandardReasonPhrase) {
    // The number is printed unchanged even where it can be no HTTP status, such as 0 or -200, and
    // a code without a known phrase gets the fixed placeholder.
    const std::pair<long, std::string_view> cases[] = {
        {100, "100 Continue"},
        {200, "200 OK"},
        {306, "306 <unknown status code>"}, // between two known codes
        {404, "404 Not Found"},
        {418, "418 I'm a teapot"},
        {511, "511 Network Authentication Required"},
        {599, "599 <unknown status code>"},
        {0, "0 <unknown status code>"},
        {-200, "-200 <unknown status code>"},
    };
    for (auto [status, text] : cases)
        EXPECT_EQ(status_text(status), text) << status;
}

TEST(HttpClient, ACollectedBodyEndsAtItsLimitAsItArrives) {
    constexpr std::uint64_t kLimit = 100000;
    UpdateServer server;
    // The limit is inclusive: 100000 bytes pass and 100001 are refused.
    server.on("/exact", Reply::ok(std::string(kLimit, 'e')));
    server.on("/over", Reply::ok(std::string(kLimit + 1, 'o')));
    // A chunked body announces no length, so only counting on arrival can find the excess: 24
    // pieces of 4096 bytes make 98304, and the last piece of 1697 brings the total to 100001.
    Reply over_chunked = Reply::ok(std::string(kLimit + 1, 'c'));
    over_chunked.chunked = true;
    over_chunked.piece_size = 4096;
    server.on("/over-chunked", over_chunked);
    // Endless bodies: a client without a limit would read until the server's safety cut.
    server.on("/endless", Reply::endless());
    // This endless body announces 2^40 bytes. The shift needs the 64-bit type, since an int cannot
    // be shifted by 40.
    server.on("/endless-announced", Reply::endless(std::uint64_t{1} << 40));
    auto c = client(std::chrono::seconds(60));

    auto exact = c.get(server.url("/exact"), kLimit);
    ASSERT_TRUE(exact) << exact.error().message;
    EXPECT_EQ(exact->body.size(), kLimit);

    for (const char *path : {"/over", "/over-chunked", "/endless", "/endless-announced"}) {
        auto refused = c.get(server.url(path), kLimit);
        ASSERT_FALSE(refused) << path;
        EXPECT_TRUE(refused.error().too_large) << path;
        // Announced or not, an oversized body is reported alike, in the body stage and with the
        // limit in the message.
        EXPECT_EQ(refused.error().stage, FailureStage::Body) << path;
        EXPECT_EQ(refused.error().message, "the body is larger than 100000 bytes") << path;
    }
}

TEST(HttpClient, TestBuildsRefuseEveryHostThatIsNotLoopbackBeforeAnyLookup) {
    UpdateServer server;
    server.on("/away", Reply::redirect("https://cdn.vexmoor.invalid/file"));
    server.on("/here", Reply::ok("here"));
    auto c = client(std::chrono::seconds(30));
    EXPECT_TRUE(c.get(server.url("/here"), kBodyLimit));
    auto direct = c.get("https://api.vexmoor.invalid/api/v2/status", kBodyLimit);
    auto redirected = c.get(server.url("/away"), kBodyLimit);
    ASSERT_FALSE(direct);
    ASSERT_FALSE(redirected);
    if (!loopback_only_build()) {
        // Elsewhere the name is looked up, and a name under .invalid never resolves.
        EXPECT_NE(direct.error().message.find("resolve"), std::string::npos)
            << direct.error().message;
        return;
    }
    // Refused by the address check, before the request reaches curl: a lookup would have failed
    // with curl's "Could not resolve host" instead.
    EXPECT_EQ(direct.error().stage, FailureStage::Request);
    EXPECT_EQ(direct.error().message, "refused a host that is not loopback: api.vexmoor.invalid");
    // The check applies to each hop: the loopback server that sent the redirect was allowed, and
    // the message names the host it pointed to.
    EXPECT_EQ(redirected.error().message,
              "refused a host that is not loopback: cdn.vexmoor.invalid");
}
