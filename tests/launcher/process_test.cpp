// Time stamps and removal from the running-clients table.
#include "launcher/process.h"

#include "launcher/game_state.h"
#include "tests/support/test_app.h"

#include <gtest/gtest.h>

#include <regex>

using vx::launcher::ClientRecord;
using vx::launcher::GameLauncherState;
using vx::launcher::GameStateSnapshot;

// Checks two helpers by value: the text made from a count of seconds, and the count returned when
// a client is removed from the table. Fixed times are compared with exact texts, while the current
// time is checked only for its shape. The removal test fills the snapshot, calls the removal and
// reads the ids back, each step through the same lock. Poisoning that lock comes last, since the
// table is not read again after it.
TEST(Timestamp, WholeUtcSecondsInTheGregorianCalendar) {
    struct Case {
        std::int64_t seconds;
        const char *text;
    };
    // Times before 1970 are held at the epoch, so -86400 gives the same text as 0. 2000 has a leap
    // day and 2100 has none: 4107542400 would read 2100-02-29 if it had.
    for (const auto &c : std::vector<Case>{{0, "1970-01-01T00:00:00Z"},
                                           {-86400, "1970-01-01T00:00:00Z"},
                                           {1709251199, "2024-02-29T23:59:59Z"},
                                           {951782400, "2000-02-29T00:00:00Z"},
                                           {4107542400, "2100-03-01T00:00:00Z"},
                                           {1741338300, "2025-03-07T09:05:00Z"},
                                           {946684799, "1999-12-31T23:59:59Z"}})
        EXPECT_EQ(vx::launcher::format_utc_timestamp(c.seconds), c.text) << c.seconds;

    auto now = vx::launcher::utc_timestamp_now();
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)")))
        << now;
}

TEST(RemoveClient, DropsEveryRecordOfTheIdAndKeepsTheOrderOfTheRest) {
    vx::testing::TestApp test;
    auto &state = test.app().state<GameLauncherState>();
    auto put = [&](std::vector<std::uint32_t> pids) {
        (void)state.snapshot.with([&](GameStateSnapshot &s) {
            s.clients.clear();
            for (auto pid : pids)
                s.clients.push_back({pid, "LIVE", "1", "2025-01-01T00:00:00Z"});
        });
    };
    auto pids = [&] {
        std::vector<std::uint32_t> out;
        (void)state.snapshot.with([&](GameStateSnapshot &s) {
            for (auto &c : s.clients)
                out.push_back(c.pid);
        });
        return out;
    };

    EXPECT_EQ(vx::launcher::remove_client(test.app(), 5), 0u) << "empty table";

    put({10, 20, 10, 30});
    EXPECT_EQ(vx::launcher::remove_client(test.app(), 10), 2u);
    EXPECT_EQ(pids(), (std::vector<std::uint32_t>{20, 30}));
    // The answer counts the clients left, not those removed, so an id that matches nothing still
    // gives 2.
    EXPECT_EQ(vx::launcher::remove_client(test.app(), 99), 2u) << "unknown id";
    EXPECT_EQ(pids(), (std::vector<std::uint32_t>{20, 30}));

    state.snapshot.poison();
    EXPECT_EQ(vx::launcher::remove_client(test.app(), 20), 0u) << "poisoned lock";
}
