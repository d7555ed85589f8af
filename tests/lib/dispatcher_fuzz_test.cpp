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
    std::vector<std::shared_ptr<std::atomic<int>>> replies;
    std::vector<bool> taken;
    for (int i = 0; i < kCalls; ++i) {
        auto call = input.command_call();
        auto count = std::make_shared<std::atomic<int>>(0);
        dispatch::Invocation invocation{call.cmd, std::move(call.args), false,
                                        [count](dispatch::Reply) { ++*count; }};
        bool known = dispatch::dispatch_command(t.app(), t.registry(), invocation);
        EXPECT_EQ(known, call.known) << call.cmd;
        replies.push_back(count);
        taken.push_back(known);
    }
    t.app().runtime().wait_idle();
    for (int i = 0; i < kCalls; ++i)
        EXPECT_EQ(replies[i]->load(), taken[i] ? 1 : 0) << "call " << i;

    // No lock was poisoned: the state and the dismissed version still change.
    EXPECT_TRUE(t.invoke("set_channel", {{"channel", "TC"}}).ok);
    EXPECT_TRUE(t.invoke("dismiss_update", {{"version", "1.0.0"}}).ok);
    auto state = t.invoke("get_local_state");
    ASSERT_TRUE(state.ok) << state.json;
    EXPECT_EQ(Json::parse(state.json)["selectedChannel"], "TC");
}
