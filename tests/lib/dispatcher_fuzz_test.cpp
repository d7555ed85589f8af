// Hostile calls through the real dispatcher and every command body: each call it takes gets
// exactly one reply, nothing crashes, and the shared locks stay usable.
#include "lib/dispatch/dispatcher.h"
#include "tests/support/malformed_input.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using vx::Json;
using vx::testing::TestApp;
namespace dispatch = vx::dispatch;

TEST(DispatcherFuzz, EveryHostileCallGetsExactlyOneReply) {
    // Nothing may reach a server: the update server's address is a closed loopback port.
    vx::testing::ScopedEnv updater("UPDATER_API_URL", "http://127.0.0.1:9/updater");
    TestApp t;
    vx::testing::MalformedInput input(20260101);
    constexpr int kCalls = 1500;
    struct Replies {
        std::atomic<int> count{0};
        std::atomic<std::size_t> size{0};
    };
    std::vector<std::shared_ptr<Replies>> replies;
    std::vector<bool> taken;
    for (int i = 0; i < kCalls; ++i) {
        auto call = input.command_call();
        auto seen = std::make_shared<Replies>();
        dispatch::Invocation invocation{call.cmd, std::move(call.args), false,
                                        [seen](dispatch::Reply r) {
                                            ++seen->count;
                                            seen->size = r.json.size();
                                        }};
        bool known = dispatch::dispatch_command(t.app(), t.registry(), invocation);
        EXPECT_EQ(known, call.known) << call.cmd;
        replies.push_back(seen);
        taken.push_back(known);
        // Texts of up to 10 MB: a few calls at a time keep the memory they hold small.
        if (i % 20 == 19)
            t.app().runtime().wait_idle();
    }
    t.app().runtime().wait_idle();
    for (int i = 0; i < kCalls; ++i) {
        EXPECT_EQ(replies[i]->count.load(), taken[i] ? 1 : 0) << "call " << i;
        // The arguments hold texts of up to 10 MB; no reply echoes one back.
        EXPECT_LT(replies[i]->size.load(), 64u * 1024) << "call " << i;
    }

    // No lock was poisoned: the state and the dismissed version still change.
    EXPECT_TRUE(t.invoke("set_channel", {{"channel", "TC"}}).ok);
    EXPECT_TRUE(t.invoke("dismiss_update", {{"version", "1.0.0"}}).ok);
    auto state = t.invoke("get_local_state");
    ASSERT_TRUE(state.ok) << state.json;
    EXPECT_EQ(Json::parse(state.json)["selectedChannel"], "TC");
}
