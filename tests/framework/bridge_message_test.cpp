// The bridge's reading of page messages: every malformed message is refused with a text, whatever
// it holds; fields the caller writes about itself are not read.
#include "framework/bridge_message.h"
#include "tests/support/malformed_input.h"

#include <gtest/gtest.h>

using namespace vx;
using namespace vx::framework;

TEST(BridgeMessage, MalformedMessagesAreRefusedWithAText) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", "invalid bridge message: parse error at line 1, column 1: syntax error while parsing "
             "value - unexpected end of input; expected '[', '{', or a literal"},
        {"[]", "invalid bridge message: expected an object"},
        {R"({"cmd":5})", "invalid bridge message: expected a text `cmd`"},
        {R"({"args":{}})", "invalid bridge message: expected a text `cmd`"},
        {vx::testing::deep_array_text(100000),
         "invalid bridge message: recursion limit exceeded: more than 128 nested arrays or "
         "objects"},
        {R"({"cmd":"x","args":)" + vx::testing::deep_array_text(129) + "}",
         "invalid bridge message: recursion limit exceeded: more than 128 nested arrays or "
         "objects"},
    };
    for (const auto &c : cases) {
        auto m = read_bridge_message(c.text);
        ASSERT_FALSE(m) << c.text.substr(0, 40);
        EXPECT_EQ(m.error(), c.error);
    }
    EXPECT_FALSE(read_bridge_message("{\"cmd\":\"a\xFF\"}"));
}

TEST(BridgeMessage, FieldsAboutTheSenderAreIgnored) {
    auto m = read_bridge_message(R"({"cmd":"app:version","top":"yes","origin":5,"args":[1]})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->cmd, "app:version");
    EXPECT_EQ(m->args, Json::array({1}));
    auto bare = read_bridge_message(R"({"cmd":"app:version"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->args, Json::object());
}

TEST(BridgeMessage, GeneratedHostileMessagesNeverThrow) {
    vx::testing::MalformedInput input(7);
    int refused = 0;
    for (int i = 0; i < 300; ++i) {
        auto text = input.bridge_message(false);
        std::expected<BridgeMessage, std::string> m;
        ASSERT_NO_THROW(m = read_bridge_message(text)) << i;
        refused += m ? 0 : 1;
    }
    EXPECT_GT(refused, 0);
}

TEST(BridgeMessage, AMessageOverTheLimitIsRefusedBeforeItIsRead) {
    const std::string head = R"({"cmd":"log:write","args":{"message":")";
    std::string at_limit =
        head + std::string(kMaxBridgeMessageBytes - head.size() - 3, 'a') + "\"}}";
    ASSERT_EQ(at_limit.size(), kMaxBridgeMessageBytes);
    auto read = read_bridge_message(at_limit);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->args["message"].get_ref<const std::string &>().size(),
              kMaxBridgeMessageBytes - head.size() - 3);

    const std::string refusal = "invalid bridge message: longer than 8388608 bytes";
    EXPECT_EQ(oversized_message_text(), refusal);
    auto over = at_limit;
    over.insert(head.size(), "a");
    // Refused whatever it holds, and never parsed: broken text that big gets the same answer.
    for (const auto &text :
         {over, std::string(100 * 1024 * 1024, '['), std::string(kMaxBridgeMessageBytes + 1, ' ')})
        EXPECT_EQ(read_bridge_message(text).error(), refusal);
}
