// The watcher of a started client: how each kind of end is reported, in what order the table and
// the event change, and the client counts.
#include "launcher/watcher.h"

#include "launcher/client_end.h"
#include "tests/support/client_fixture.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <regex>
#include <sys/wait.h>

using namespace vx::testing;
using vx::launcher::GameStateSnapshot;

namespace {

// Ends clients in scripted ways and checks the event, the log lines and the table that each end
// leaves. Many tests start a client through the fixture, let it go with a release and wait for its
// payload; others start the process themselves and call the watch directly, to control the record,
// the id or the wait. An end passes through two stages that several tests hold apart: the record
// first gets its ended status, then a report takes the record out of the table and sends the
// event. The watcher and the stale-client check can both make that report, and only one of them
// may.
std::vector<std::string> keys_of(const vx::Json &object) {
    std::vector<std::string> out;
    for (auto &[key, value] : object.items())
        out.push_back(key);
    return out;
}

// A watch clock the test moves by hand, in milliseconds.
std::atomic<std::int64_t> watch_test_clock_ms{0};

// A plain function has no place for a captured clock, so its time lives in the atomic above, which
// the test moves while watchers run on other threads. The value is not set back, so tests may rely
// only on differences.
std::chrono::steady_clock::time_point watch_test_clock() {
    return std::chrono::steady_clock::time_point(
        std::chrono::milliseconds(watch_test_clock_ms.load()));
}

// Long runs that hold their worker until the test ends, as requests to a silent server do.
class HeldLongRuns {
public:
    explicit HeldLongRuns(vx::AppHandle &app) : app_(app) {}
    // Lets them end, and waits until every one has.
    ~HeldLongRuns() {
        // Waits for spawned_, not running_: runs still queued start once the held ones leave, find
        // open_ set and end as well. Every run uses this object, so it must not go before the last
        // one has ended.
        std::unique_lock lock(mutex_);
        open_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return ended_ == spawned_; });
    }
    void spawn(std::size_t count) {
        {
            std::lock_guard lock(mutex_);
            spawned_ += count;
        }
        // The lock is free again by now, so a run that starts at once can take it.
        for (std::size_t i = 0; i < count; ++i)
            app_.spawn_long([this] {
                std::unique_lock lock(mutex_);
                // Counts the runs that have started and does not fall when they end.
                ++running_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return open_; });
                ++ended_;
                // Told while the lock is still held, so the destructor cannot wake and take
                // changed_ away during this call.
                changed_.notify_all();
            });
    }
    bool wait_running(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Looks for exactly the count asked for. The number stays there because the held runs keep
        // their workers and the queued ones cannot start.
        return changed_.wait_for(lock, kWaitLimit, [&] { return running_ == count; });
    }

private:
    vx::AppHandle &app_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t running_ = 0;
    std::size_t spawned_ = 0;
    std::size_t ended_ = 0;
    bool open_ = false;
};

} // namespace

using Watcher = ClientFixture;

TEST_F(Watcher, AnEndIsReportedWhileLongRunsFillTheirPoolAndItsQueue) {
    // Made inside the test, so it goes before the fixture's app does. A failed assertion that
    // leaves early still opens the runs and waits for them.
    HeldLongRuns held(test_.app());
    const auto bound = vx::TaskLimits{}.long_runs;
    // The first half takes every worker of the pool and the second half waits in its queue: with a
    // bound of 4, 4 would run and 4 would wait.
    held.spawn(2 * bound);
    ASSERT_TRUE(held.wait_running(bound));

    auto pid = start("wait-for release-{pid}\nexit 3");
    release_client(install_, pid);
    auto crashed = wait_payloads("game:crashed", 1);
    ASSERT_EQ(crashed.size(), 1u) << "the watcher waits behind no long run";
    EXPECT_EQ(crashed[0]["pid"], pid);
    EXPECT_EQ(crashed[0]["exitCode"], 3);
    // The record is gone by the time the event is seen.
    EXPECT_TRUE(table().clients.empty());
}

// The duration is the time from the launch's hand-over to the report, read from the watch clock,
// whichever of the watcher and the stale-client check reports the end.
TEST_F(Watcher, TheDurationCountsFromTheStartOfTheWatchOnEitherRoadOfTheReport) {
    // Set before the start, so that both ends of the duration are read from this clock.
    game_state().watch_clock = &watch_test_clock;
    LogCapture logs;

    auto pid = start("wait-for release-{pid}\nexit 3");
    watch_test_clock_ms += 7000; // the client runs for 7 s
    release_client(install_, pid);
    auto crashed = wait_payloads("game:crashed", 1);
    ASSERT_EQ(crashed.size(), 1u);
    EXPECT_EQ(crashed[0]["duration"], 7.0) << "reported by the watcher";

    // An hour between polls keeps the watcher from confirming this end during the test, which
    // leaves the report to the stale-client check.
    game_state().watch_poll_interval = std::chrono::hours(1);
    pid = start("wait-for release-{pid}\nexit 3");
    watch_test_clock_ms += 5500;
    release_client(install_, pid);
    // The clock may move on only after the end is on the record. Moved sooner, the 2 s below could
    // be counted too, giving 7.5 instead of 5.5.
    ASSERT_TRUE(eventually([&] {
        auto clients = table().clients;
        return !clients.empty() && clients[0].ended.has_value();
    }));
    watch_test_clock_ms += 2000; // the check comes later
    auto reply = test_.invoke("validate_running_clients");
    ASSERT_TRUE(reply.ok) << reply.json;
    // The reply is the number of ended clients the check has reported.
    EXPECT_EQ(reply.json, "1");
    crashed = test_.payloads("game:crashed");
    // Payloads add up over the test: the first client's is at 0, this one's at 1.
    ASSERT_EQ(crashed.size(), 2u);
    EXPECT_EQ(crashed[1]["pid"], pid);
    EXPECT_EQ(crashed[1]["duration"], 5.5) << "reported by the stale-client check";
    EXPECT_EQ(lines_with(logs, kProcessTarget,
                         "WARN Game crashed: PID=" + std::to_string(pid) +
                             ", exit_code=3, duration=5.5s, remaining_clients=0")
                  .size(),
              1u);
}

// Two guards keep an end from being reported twice, each on its own road: the report answers
// false and says nothing for a client no longer listed, and a watcher whose client has left the
// table ends at once, even while its id is listed by the system (held by another process by now).
TEST_F(Watcher, AReportOfAClientNoLongerListedSaysNothing) {
    using vx::launcher::ClientEnd;
    (void)game_state().snapshot.with([](GameStateSnapshot &s) {
        // No process or watcher stands behind this record; the reports need only its id.
        s.clients.push_back({4242, "LIVE", "1", "2025-01-01T00:00:00Z"});
    });
    LogCapture logs;
    // The first report finds the record, takes it out and answers true. The next two find nothing
    // to take, so exit code 5 does not replace 3 and no further event is sent.
    ASSERT_TRUE(vx::launcher::report_client_end(test_.app(), 4242, ClientEnd{3, {}, 2.0}, 2.0));
    EXPECT_FALSE(vx::launcher::report_client_end(test_.app(), 4242, ClientEnd{5, {}, 9.0}, 9.0));
    EXPECT_FALSE(vx::launcher::report_vanished_client(test_.app(), 4242));
    EXPECT_EQ(test_.events().size(), 1u);
    EXPECT_EQ(table().last_exit_code, 3) << "the second end records no crash";
    EXPECT_EQ(lines_with(logs, kProcessTarget, "Game crashed:").size(), 1u);
}

TEST_F(Watcher, AWatcherWhoseClientLeftTheTableEndsWhileItsIdIsStillListed) {
    // A process that stays alive holds the id the watcher asks about, until the test ends it.
    set_client_steps(install_, "hold release-{pid}");
    auto holder = vx::platform::start_process({install_ / "DAZAvo.exe", {}, install_, {}});
    ASSERT_TRUE(holder);
    const auto id = holder->pid();
    started_.push_back(id);
    ASSERT_TRUE(client_record(install_, id));
    set_client_steps(install_, "exit 0");
    auto child = vx::platform::start_process({install_ / "DAZAvo.exe", {}, install_, {}});
    ASSERT_TRUE(child);
    (void)game_state().snapshot.with([&](GameStateSnapshot &s) {
        vx::launcher::ClientRecord record{id, "LIVE", "1", "2025-01-01T00:00:00Z"};
        // Marked by hand, because this record did not come from a normal start, which sets the
        // mark itself.
        record.watched = true;
        s.clients.push_back(record);
    });
    // The watch blocks until the end is settled, so it gets a thread of its own.
    auto watcher = std::async(std::launch::async, [&] {
        // The process and the id are of two different clients on purpose. The child exits at once,
        // so the wait succeeds, while the id belongs to the holder and stays listed; only the
        // missing record can then tell the watcher to stop.
        vx::launcher::watch_game_process(test_.app(), std::move(*child), id);
    });
    // Locals go in reverse order, so the holder is killed before the future's destructor waits for
    // the watch. If an assertion leaves early, the id then drops out of the process list and the
    // watch can end instead of hanging the test.
    struct EndHolder {
        std::uint32_t id;
        ~EndHolder() { (void)vx::platform::kill_process(id); } // before the future is awaited
    } end_holder{id};
    // An ended status shows that the watcher is past its wait and is now confirming that the id is
    // gone.
    ASSERT_TRUE(eventually([&] {
        auto clients = table().clients;
        return !clients.empty() && clients[0].ended.has_value();
    }));
    // The stale-client check reports the end meanwhile.
    auto ended = *table().clients.at(0).ended;
    ASSERT_TRUE(vx::launcher::report_client_end(test_.app(), id, ended, ended.ran_for));

    ASSERT_EQ(watcher.wait_for(kWaitLimit), std::future_status::ready)
        << "the watcher still waits for the id to leave the process list";
    // Without this check the watch might have ended simply because the holder had died.
    EXPECT_TRUE(vx::platform::is_process_alive(id)) << "the id was still listed when it ended";
    EXPECT_EQ(test_.events().size(), 1u);
}

TEST_F(Watcher, ANormalExitIsReportedAfterTheIdLeftTheProcessListAndKeepsAnEarlierCrash) {
    LogCapture logs;
    auto pid = start("wait-for release-{pid}");
    (void)game_state().snapshot.with([](GameStateSnapshot &s) {
        s.last_crashed = true;
        s.last_exit_code = 7;
        s.last_crash_at = "2025-01-01T00:00:00Z";
    });
    release_client(install_, pid);

    auto exited = wait_payloads("game:exited", 1);
    ASSERT_EQ(exited.size(), 1u);
    // The order of the keys counts too. A normal exit has no signal key, unlike a crash.
    EXPECT_EQ(keys_of(exited[0]),
              (std::vector<std::string>{"pid", "exitCode", "duration", "clientCount"}));
    EXPECT_EQ(exited[0]["pid"], pid);
    EXPECT_EQ(exited[0]["exitCode"], 0);
    EXPECT_EQ(exited[0]["clientCount"], 0);
    EXPECT_GE(exited[0]["duration"].get<double>(), std::chrono::duration<double>(kPoll).count())
        << "the first liveness query comes one poll interval after the end";
    EXPECT_TRUE(test_.payloads("game:crashed").empty());

    auto state = table();
    EXPECT_TRUE(state.clients.empty());
    EXPECT_TRUE(state.last_crashed);
    EXPECT_EQ(state.last_exit_code, 7);
    EXPECT_EQ(state.last_crash_at, "2025-01-01T00:00:00Z");

    auto lines = lines_with(logs, kProcessTarget, "Game exited normally:");
    ASSERT_EQ(lines.size(), 1u);
    // The duration has one decimal in the log, while the event carries the full number. The
    // anchors make sure that nothing comes before or after the line.
    EXPECT_TRUE(std::regex_search(
        lines[0], std::regex(R"(^INFO Game exited normally: PID=)" + std::to_string(pid) +
                             R"(, duration=\d+\.\ds, remaining_clients=0$)")))
        << lines[0];
}

TEST_F(Watcher, ANonZeroExitAndASignalAreCrashesRecordedBeforeTheEvent) {
    // Each event carries the table as it stood when the event was sent.
    std::mutex mutex;
    std::vector<std::pair<vx::Json, GameStateSnapshot>> seen;
    test_.app().set_emitter([&](std::string_view name, const vx::Json &payload) {
        if (name != "game:crashed")
            return true;
        std::lock_guard lock(mutex);
        // The table is copied inside the emitter, while the event is being sent. Read later from
        // the test's thread, it could not show that the crash was recorded before the event.
        seen.emplace_back(payload, table());
        return true;
    });
    LogCapture logs;
    struct Case {
        const char *steps;
        int code;
    };
    // A client ended by a signal reports 128 plus the signal's number: signal 11 gives 139.
    for (const auto &c : std::vector<Case>{{"exit 1", 1}, {"crash 11", 128 + SIGSEGV}}) {
        auto pid = start(c.steps);
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return !seen.empty();
        })) << c.steps;
        // Held to the end of the round, because payload and state refer into the vector that the
        // emitter appends to.
        std::lock_guard lock(mutex);
        const auto &[payload, state] = seen.back();
        EXPECT_EQ(keys_of(payload), (std::vector<std::string>{"pid", "exitCode", "signal",
                                                              "duration", "clientCount"}));
        EXPECT_EQ(payload["pid"], pid);
        EXPECT_EQ(payload["exitCode"], c.code) << c.steps;
        // Null even for the client that a signal ended, since exitCode already tells of it. The
        // field holds a text when the wait itself fails.
        EXPECT_TRUE(payload["signal"].is_null());
        EXPECT_EQ(payload["clientCount"], 0);
        EXPECT_TRUE(state.clients.empty());
        EXPECT_TRUE(state.last_crashed);
        EXPECT_EQ(state.last_exit_code, c.code);
        ASSERT_TRUE(state.last_crash_at);
        EXPECT_TRUE(std::regex_match(*state.last_crash_at,
                                     std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)")));
        EXPECT_EQ(lines_with(logs, kProcessTarget,
                             "WARN Game crashed: PID=" + std::to_string(pid) +
                                 ", exit_code=" + std::to_string(c.code) + ", duration=")
                      .size(),
                  1u);
        // Emptied so that the next round waits for its own event and does not find this one.
        seen.clear();
    }
}

TEST_F(Watcher, TwoClientsAreCountedDownInTheOrderTheyEnd) {
    auto first = start("wait-for release-{pid}");
    auto second = start("wait-for release-{pid}");
    // The client started last ends first, so the record must be found by its id and not by its
    // place in the table.
    release_client(install_, second);
    auto exited = wait_payloads("game:exited", 1);
    EXPECT_EQ(exited[0]["pid"], second);
    // The count is taken after the ended client is removed: two were listed, one is left.
    EXPECT_EQ(exited[0]["clientCount"], 1);
    ASSERT_EQ(table().clients.size(), 1u);
    EXPECT_EQ(table().clients[0].pid, first);

    release_client(install_, first);
    exited = wait_payloads("game:exited", 2);
    EXPECT_EQ(exited[1]["pid"], first);
    EXPECT_EQ(exited[1]["clientCount"], 0);
}

TEST_F(Watcher, AFailedWaitIsReportedAsACrashWithItsReason) {
    LogCapture logs;
    set_client_steps(install_, "exit 0");
    auto child = vx::platform::start_process({install_ / "DAZAvo.exe", {}, install_, {}});
    ASSERT_TRUE(child);
    // Read now, because the process is moved into the watch below.
    auto pid = child->pid();
    (void)game_state().snapshot.with([&](GameStateSnapshot &s) {
        s.clients.push_back({pid, "LIVE", "1", "2025-01-01T00:00:00Z"});
    });
    // Someone else reaps the child first, so the watcher's own wait fails.
    ASSERT_EQ(::waitpid(static_cast<pid_t>(pid), nullptr, 0), static_cast<pid_t>(pid));

    // Called on the test's own thread: when it returns, the report has been made, so the payloads
    // are read without waiting.
    vx::launcher::watch_game_process(test_.app(), std::move(*child), pid);
    auto crashed = test_.payloads("game:crashed");
    ASSERT_EQ(crashed.size(), 1u);
    // There is no exit status to pass on after a failed wait, so -1 takes its place and the reason
    // goes into signal.
    EXPECT_EQ(crashed[0]["exitCode"], -1);
    EXPECT_EQ(crashed[0]["signal"], "wait error: No child processes (os error 10)");
    EXPECT_EQ(crashed[0]["clientCount"], 0);
    auto state = table();
    EXPECT_TRUE(state.clients.empty());
    EXPECT_EQ(state.last_exit_code, -1);
    EXPECT_TRUE(state.last_crashed);
    // The whole log for this target is compared: the failed wait is told once, as an error, with
    // no second line about a crash.
    EXPECT_EQ(logs.lines(kProcessTarget),
              (std::vector<std::string>{
                  "ERROR Failed to wait on game process: No child processes (os error 10)"}));
}

TEST_F(Watcher, WithoutAnIdTheEndIsReportedAtOnce) {
    // A single poll would take 30 s, so the shorter duration below shows that none was waited for.
    // With id 0 there is no process to look up in the list.
    game_state().watch_poll_interval = std::chrono::seconds(30);
    set_client_steps(install_, "exit 0");
    auto child = vx::platform::start_process({install_ / "DAZAvo.exe", {}, install_, {}});
    ASSERT_TRUE(child);
    (void)game_state().snapshot.with([](GameStateSnapshot &s) {
        s.clients.push_back({0, "LIVE", "1", "2025-01-01T00:00:00Z"});
    });
    vx::launcher::watch_game_process(test_.app(), std::move(*child), 0);
    auto exited = test_.payloads("game:exited");
    ASSERT_EQ(exited.size(), 1u);
    EXPECT_EQ(exited[0]["pid"], 0);
    EXPECT_LT(exited[0]["duration"].get<double>(), 30.0);
}

TEST_F(Watcher, APoisonedTableStillGetsItsEventWithNoClientsCounted) {
    auto pid = start("wait-for release-{pid}");
    // Poisoned only once the client is running, so that just the end has to cope with it.
    game_state().snapshot.poison();
    release_client(install_, pid);
    auto exited = wait_payloads("game:exited", 1);
    EXPECT_EQ(exited[0]["pid"], pid);
    // The record cannot be reached behind a poisoned lock, so the count falls back to 0, and the
    // event is still sent.
    EXPECT_EQ(exited[0]["clientCount"], 0);
}

// The stale-client check may notice an end while the watcher still confirms it: whichever takes
// the client out of the table reports it, once, with the status the watcher's wait gave.
TEST_F(Watcher, AnEndTheStaleClientCheckNoticesFirstIsReportedOnceWithItsRealStatus) {
    struct Case {
        const char *steps;
        const char *event;
        int code;
    };
    // Keeps the watcher in its confirming stage, so that the check comes first in both rounds.
    game_state().watch_poll_interval = std::chrono::hours(1);
    for (const auto &c :
         std::vector<Case>{{"wait-for release-{pid}\ncrash 11", "game:crashed", 128 + SIGSEGV},
                           {"wait-for release-{pid}\nexit 0", "game:exited", 0}}) {
        auto pid = start(c.steps);
        ASSERT_TRUE(table().clients.at(0).watched);
        // Drops what the round before has sent, so that exactly one event can be asked for below.
        test_.clear_events();
        release_client(install_, pid);
        // The check must not run before the wait has given its status, or there would be no real
        // exit code to report.
        ASSERT_TRUE(eventually([&] { return table().clients.at(0).ended.has_value(); })) << c.steps;

        auto reply = test_.invoke("validate_running_clients");
        ASSERT_TRUE(reply.ok) << reply.json;
        EXPECT_EQ(reply.json, "1") << c.steps;
        // Polls are an hour apart, so reaching the next line shows that the watcher does not sit
        // out its interval once the record is gone.
        test_.app().runtime().wait_idle(); // the watcher has ended, without a word
        ASSERT_EQ(test_.events().size(), 1u) << c.steps;
        auto event = test_.events()[0];
        EXPECT_EQ(event.name, c.event);
        EXPECT_EQ(event.payload["pid"], pid);
        EXPECT_EQ(event.payload["exitCode"], c.code);
        EXPECT_EQ(event.payload["clientCount"], 0);
        EXPECT_TRUE(table().clients.empty());
        // The second round begins after a recorded crash and must end without one, so the mark
        // does not last through a new start and its normal end.
        EXPECT_EQ(table().last_crashed, c.code != 0);
    }
}
