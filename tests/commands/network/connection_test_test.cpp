// The game-server connection test: the output readers as tables, then the command through the
// dispatcher against a fake `ping` first on PATH (iputils and Windows output forms, a hang, a
// missing tool), refused hosts, and the real `ping` of the loopback address.
#include "commands/network/connection_test.h"
#include "platform/process.h"
#include "platform/process_output.h"
#include "tests/support/eventually.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <limits>
#include <thread>

namespace fs = std::filesystem;
using namespace vx::commands::network;
using vx::Json;
using vx::testing::read_file;
using vx::testing::ScopedEnv;
using vx::testing::TempDir;
using vx::testing::TestApp;
using vx::testing::write_file;

namespace {

// A `ping` that records its arguments and prints what the test put into `out`, `err` and `code`.
class FakePing {
public:
    // Puts its own folder first on PATH and keeps the old entries behind it, because the script
    // itself needs tools such as cat. An empty script selects the default body, which notes its
    // arguments one per line and then plays back the prepared answer; any other text replaces that
    // body.
    explicit FakePing(std::string_view script = {})
        : path_("PATH", (dir_.path() / "bin").string() + ":" + std::getenv("PATH")) {
        std::string body = script.empty() ? "printf '%s\\n' \"$@\" > \"$D/args\"\n"
                                            "cat \"$D/out\"; cat \"$D/err\" >&2\n"
                                            "exit \"$(cat \"$D/code\")\"\n"
                                          : std::string(script);
        write_file(dir_.path() / "bin/ping",
                   "#!/bin/sh\nD='" + dir_.path().string() + "'\n" + body);
        // Without the execute permission the search through PATH would pass over this file and
        // could find the real ping.
        fs::permissions(dir_.path() / "bin/ping", fs::perms::owner_all);
    }

    // Sets the answer for the following runs. Removing args makes its presence afterwards a proof
    // that ping was started since this call.
    void answer(std::string_view out, std::string_view err, int code) {
        write_file(dir_.path() / "out", out);
        write_file(dir_.path() / "err", err);
        write_file(dir_.path() / "code", std::to_string(code));
        fs::remove(dir_.path() / "args");
    }

    fs::path file(std::string_view name) const { return dir_.path() / name; }

private:
    // The order of the members matters: path_ is built from the folder, so dir_ has to exist
    // first. On destruction PATH is restored before the folder is removed.
    TempDir dir_;
    ScopedEnv path_;
};

// The result for a time too large for 64 bits, which is clamped and not refused.
const std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

} // namespace

TEST(ConnectionTest, ParsePingLatencyTable) {
    struct Case {
        std::string output;
        std::optional<std::uint64_t> ms;
    };
    // Fractions round to the nearest whole, halves upwards: 23.5 gives 24, .5 gives 1, 0.045 gives
    // 0. The number ends at the first character that is neither digit nor period, so 1e400 reads
    // as 1. \"Request timed out.\" contains \"time\" and later a period, which is no number, so
    // the next line is tried. \"times in milli-seconds:\" has neither digit nor period after
    // \"time\", so the 9 in the line below it is not reached.
    const Case cases[] = {
        {"64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms\n", 0},
        {"64 bytes from 10.0.0.1: icmp_seq=1 ttl=57 time=23.5 ms\n", 24},
        {"Reply from 1.2.3.4: bytes=32 time=23ms TTL=57\r\n", 23},
        {"Reply from 1.2.3.4: bytes=32 time<1ms TTL=128", 1},
        {"Reply from 1.2.3.4: bytes=32 Time=7.5ms TTL=57", 8},
        {"TIME=.5ms", 1},
        {"time=5.ms", 5},
        {"time=0.4", 0},
        {"time=99999999999999999999999ms", kMax},
        {"time=1e400", 1},
        // A run that does not read passes on to the next line; no digit or period ends the parse.
        {"time=1.2.3ms\ntime=4ms", 4},
        {"time=. ms\ntime=4ms", 4},
        {"Approximate round trip times in milli-seconds:\nReply from 1.2.3.4: time=9ms",
         std::nullopt},
        {"Request timed out.\nReply time=3ms", 3},
        {"Antwort von 1.2.3.4: Bytes=32 Zeit=5ms TTL=57", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_ping_latency(c.output), c.ms) << c.output;
}

TEST(ConnectionTest, DescribePingFailureTable) {
    struct Case {
        std::string out, err, expected;
    };
    const Case cases[] = {
        {"Request timed out.\r\n\r\nPackets: Sent = 1, Received = 0, Lost = 1 (100% loss),\r\n", "",
         "Request timed out."},
        {"PING 10.0.0.9 (10.0.0.9) 56(84) bytes of data.\n\n--- 10.0.0.9 ping statistics ---\n"
         "1 packets transmitted, 0 received, 100% packet loss, time 0ms\n\n",
         "", "1 packets transmitted, 0 received, 100% packet loss, time 0ms"},
        // Standard output is searched before standard error.
        {"  From 10.0.0.1 icmp_seq=1 Destination Host Unreachable  \n", "ping: unknown host x\n",
         "From 10.0.0.1 icmp_seq=1 Destination Host Unreachable"},
        {"", "ping: no-such-host.invalid: Name or service not known\n",
         "ping: no-such-host.invalid: Name or service not known"},
        {"", "ping: x: Temporary failure in name resolution\n",
         "ping: x: Temporary failure in name resolution"},
        // No pattern: the first non-blank line of standard error, then of standard output.
        {"first out\n", "\n   some message \t\n", "some message"},
        {"  \nfirst out  \n", "", "first out"},
        {" \n", "\t\n", "ping failed with no diagnostic output"},
        {"", "", "ping failed with no diagnostic output"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(describe_ping_failure(c.out, c.err), c.expected) << c.out << c.err;
}

TEST(ConnectionTest, ReadsEachOutputOfAFakePing) {
    FakePing ping;
    TestApp t;
    struct Case {
        std::string out, err;
        int code;
        bool reachable;
        std::optional<std::uint64_t> latency; // none: the measured time
        Json error;
    };
    // An exit code of 0 is not enough: output that reports 100% loss counts as unreachable even
    // with a time in it. A reply whose time cannot be read, such as the German one, is still
    // reachable and gets the measured time. In the last case each invalid byte becomes U+FFFD (EF
    // BF BD), which keeps the reply valid JSON.
    const Case cases[] = {
        {"PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n"
         "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms\n\n"
         "--- 127.0.0.1 ping statistics ---\n"
         "1 packets transmitted, 1 received, 0% packet loss, time 0ms\n"
         "rtt min/avg/max/mdev = 0.045/0.045/0.045/0.000 ms\n",
         "", 0, true, 0, nullptr},
        {"64 bytes from 10.1.2.3: icmp_seq=1 ttl=57 time=23.5 ms\n", "", 0, true, 24, nullptr},
        {"Reply from 10.1.2.3: bytes=32 time=23ms TTL=57\r\n", "", 0, true, 23, nullptr},
        {"Reply from 10.1.2.3: bytes=32 time<1ms TTL=128\r\n", "", 0, true, 1, nullptr},
        {"Reply from 10.1.2.3: bytes=32 Time=7.5ms TTL=57\r\n", "", 0, true, 8, nullptr},
        {"Antwort von 10.1.2.3: Bytes=32 Zeit=5ms TTL=57\r\n", "", 0, true, std::nullopt, nullptr},
        {"Approximate round trip times in milli-seconds:\r\n    Minimum = 9ms\r\n"
         "Reply from 10.1.2.3: bytes=32 time=9ms TTL=57\r\n",
         "", 0, true, std::nullopt, nullptr},
        {"Reply from 10.1.2.3: bytes=32 time=9ms TTL=57\r\n"
         "    Packets: Sent = 1, Received = 0, Lost = 1 (100% loss),\r\n",
         "", 0, false, std::nullopt, "Packets: Sent = 1, Received = 0, Lost = 1 (100% loss),"},
        {"PING 10.255.255.1 (10.255.255.1) 56(84) bytes of data.\n\n"
         "--- 10.255.255.1 ping statistics ---\n"
         "1 packets transmitted, 0 received, 100% packet loss, time 0ms\n\n",
         "", 1, false, std::nullopt,
         "1 packets transmitted, 0 received, 100% packet loss, time 0ms"},
        {"PING 10.0.0.99 (10.0.0.99) 56(84) bytes of data.\n"
         "From 10.0.0.1 icmp_seq=1 Destination Host Unreachable\n\n"
         "--- 10.0.0.99 ping statistics ---\n"
         "1 packets transmitted, 0 received, +1 errors, 100% packet loss, time 0ms\n",
         "", 1, false, std::nullopt, "From 10.0.0.1 icmp_seq=1 Destination Host Unreachable"},
        {"", "ping: game.example.invalid: Name or service not known\n", 2, false, std::nullopt,
         "ping: game.example.invalid: Name or service not known"},
        {"", "ping: connect: Network is unreachable\n", 2, false, std::nullopt,
         "ping: connect: Network is unreachable"},
        {"Request timed out.\r\n\r\nPing statistics for 10.1.2.3:\r\n"
         "    Packets: Sent = 1, Received = 0, Lost = 1 (100% loss),\r\n",
         "", 1, false, std::nullopt, "Request timed out."},
        {"", "   odd failure  \n", 1, false, std::nullopt, "odd failure"},
        {" \n", "  \n", 1, false, std::nullopt, "ping failed with no diagnostic output"},
        {"", "ping: \xff\xfe broken\n", 2, false, std::nullopt,
         "ping: \xEF\xBF\xBD\xEF\xBF\xBD broken"},
    };
    for (const auto &c : cases) {
        ping.answer(c.out, c.err, c.code);
        // Measured around the whole call, so it is an upper bound for the time that the command
        // itself measures.
        auto started = std::chrono::steady_clock::now();
        auto reply = t.invoke("test_game_connection", {{"host", "10.1.2.3"}, {"port", 14453}});
        auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(reply.ok) << reply.json;
        auto result = Json::parse(reply.json);
        SCOPED_TRACE(c.out + "|" + c.err);
        EXPECT_EQ(result.size(), 3u);
        // Shows that the keys keep their order; sorted by name, \"error\" would come first.
        EXPECT_EQ(result.begin().key(), "reachable");
        EXPECT_EQ(result["reachable"], c.reachable);
        if (c.latency)
            EXPECT_EQ(result["latencyMs"], *c.latency);
        else
            EXPECT_LE(result["latencyMs"].get<std::uint64_t>(),
                      std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
        EXPECT_EQ(result["error"], c.error);
    }
}

TEST(ConnectionTest, HandsTheHostToPingAsOneArgumentAfterTheOptionsWhateverThePort) {
    FakePing ping;
    TestApp t;
    ping.answer("Reply from 10.1.2.3: bytes=32 time=5ms TTL=57\n", "", 0);
    // A null, a given and an absent port must all lead to the same call. The blanks around and
    // inside the host would show any trimming or splitting.
    const Json calls[] = {{{"host", " My Game Host "}, {"port", nullptr}},
                          {{"host", " My Game Host "}, {"port", 14453}},
                          {{"host", " My Game Host "}}};
    for (const auto &args : calls) {
        auto reply = t.invoke("test_game_connection", args);
        ASSERT_TRUE(reply.ok) << reply.json;
        EXPECT_EQ(Json::parse(reply.json),
                  (Json{{"reachable", true}, {"latencyMs", 5}, {"error", nullptr}}));
        // The host fills a single line, blanks included, so it was passed as one argument. The
        // \"--\" before it ends the options. No port appears.
        EXPECT_EQ(read_file(ping.file("args")), "-n\n-c\n1\n-W\n5\n--\n My Game Host \n");
    }
    // The port is checked against the limit of 65535 even though ping does not receive it.
    auto bad_port = t.invoke("test_game_connection", {{"host", "h"}, {"port", 70000}});
    EXPECT_FALSE(bad_port.ok);
}

TEST(ConnectionTest, RefusesHostsThatPingWouldMisreadWithoutStartingIt) {
    FakePing ping;
    TestApp t;
    // Prepares an answer with exit code 0 and clears args, so a ping started by mistake would
    // leave its trace.
    ping.answer("", "", 0);
    // The length 9 is needed to keep the zero byte inside the string. The last case is U+0085, a
    // control character made of two bytes in UTF-8; neither byte is below 0x20, so a test of
    // single bytes against that bound would miss it.
    const std::pair<std::string, std::string> cases[] = {
        {"-c", "Invalid host: a host name cannot begin with \"-\""},
        {"-", "Invalid host: a host name cannot begin with \"-\""},
        {"--help", "Invalid host: a host name cannot begin with \"-\""},
        {std::string("game\0host", 9),
         "Invalid host: a host name cannot contain control characters"},
        {"game\nhost", "Invalid host: a host name cannot contain control characters"},
        {"game.host\t", "Invalid host: a host name cannot contain control characters"},
        {"game\x7fhost", "Invalid host: a host name cannot contain control characters"},
        {"game\xc2\x85host", "Invalid host: a host name cannot contain control characters"},
    };
    for (const auto &[host, error] : cases) {
        auto reply = t.invoke("test_game_connection", {{"host", host}});
        // A refused host is an ordinary reply with reachable false and a latency of 0, not a
        // failed command.
        ASSERT_TRUE(reply.ok) << reply.json;
        EXPECT_EQ(Json::parse(reply.json),
                  (Json{{"reachable", false}, {"latencyMs", 0}, {"error", error}}));
    }
    EXPECT_FALSE(fs::exists(ping.file("args"))) << "no ping was started";
}

TEST(ConnectionTest, AHangingPingIsEndedWithItsChildrenAndReapedAtTheTimeLimit) {
    // Its child outlives every wait of the test unless it is ended (the test then ends it).
    FakePing ping("echo $$ > \"$D/pid.tmp\"\nsleep 3600 &\necho $! > \"$D/child\"\n"
                  "mv \"$D/pid.tmp\" \"$D/pid\"\nwait\n");
    TestApp t;
    // The limit passes on a clock the test moves once the fake ping has started its child and
    // written both ids; the shorter limit only makes the wait look at the clock more often.
    std::atomic<std::int64_t> now_ms{0};
    // Time stands still at 0 until the test moves it, so a slow machine cannot reach the limit
    // early. The command reads the clock on another thread, hence the atomic.
    vx::platform::ScopedOutputRunClock clock([&] {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms.load()));
    });
    ScopedPingTimeLimit limit(std::chrono::milliseconds(400));
    // The command blocks until ping ends or the limit passes, so it runs on its own thread while
    // this one watches the files and moves the clock.
    auto invoked = std::async(std::launch::async, [&] {
        return t.invoke("test_game_connection", {{"host", "10.1.2.3"}});
    });
    // The script renames pid.tmp to pid as its last step before waiting. Once pid is there, it is
    // complete and the child's id has been written too, so both can be read below.
    ASSERT_TRUE(vx::testing::eventually([&] { return fs::exists(ping.file("pid")); }));
    now_ms += 400;
    // Only the time limit gives this answer (a ping that ended by itself would be read instead).
    auto reply = invoked.get();
    ASSERT_TRUE(reply.ok) << reply.json;
    // The reply gives the fixed 8 seconds, not the 400 ms set for the test.
    EXPECT_EQ(
        Json::parse(reply.json),
        (Json{{"reachable", false},
              {"latencyMs", 8000},
              {"error", "ping timed out after 8 seconds \u2014 the server did not respond"}}));

    // A process that has ended but was not collected still has its entry in /proc, so a missing
    // entry shows that ping was also reaped.
    auto pid = std::stoul(read_file(ping.file("pid")));
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "ping was reaped, no zombie left";
    // The child belonged to ping and not to this process, so its end cannot be collected here and
    // may show a little later; that is why it is polled.
    auto child = static_cast<std::uint32_t>(std::stoul(read_file(ping.file("child"))));
    const bool ended =
        vx::testing::eventually([&] { return !vx::platform::is_process_alive(child); });
    EXPECT_TRUE(ended) << "what ping started was ended too";
    // Without this a failed test would leave the sleep running for up to an hour.
    if (!ended)
        (void)vx::platform::kill_process(child);
}

TEST(ConnectionTest, AMissingPingIsReportedAsNotRun) {
    // With an empty folder as the whole of PATH no ping can be found, not even the one of the
    // system.
    TempDir empty;
    ScopedEnv path("PATH", empty.path().string());
    TestApp t;
    auto reply = t.invoke("test_game_connection", {{"host", "127.0.0.1"}});
    ASSERT_TRUE(reply.ok) << reply.json;
    auto result = Json::parse(reply.json);
    EXPECT_EQ(result["reachable"], false);
    EXPECT_EQ(result["error"], "Failed to run ping: No such file or directory (os error 2)");
    // The exact time is not fixed; the bound only shows that a missing tool is reported without
    // waiting for the time limit.
    EXPECT_LT(result["latencyMs"].get<std::uint64_t>(), 5000u);
}

TEST(ConnectionTest, TheRealPingReachesTheLoopbackAddress) {
    // No FakePing here: PATH is unchanged, so the machine needs a ping that may reach 127.0.0.1.
    // This checks that the real tool accepts the options and that its output can be read.
    TestApp t;
    auto reply = t.invoke("test_game_connection", {{"host", "127.0.0.1"}, {"port", nullptr}});
    ASSERT_TRUE(reply.ok) << reply.json;
    auto result = Json::parse(reply.json);
    EXPECT_EQ(result["reachable"], true) << reply.json;
    EXPECT_EQ(result["error"], nullptr);
    EXPECT_LT(result["latencyMs"].get<std::uint64_t>(), 1000u);
}
