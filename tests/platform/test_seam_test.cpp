// The test seam: overrides put a value in force while they live and give back what they covered,
// and a replaced function runs without the seam's lock held.
#include "platform/test_seam.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using vx::platform::ScopedOverride;
using vx::platform::TestSeam;

TestSeam<std::string> &name_seam() {
    static TestSeam<std::string> seam("standard");
    return seam;
}

using ScopedName = ScopedOverride<std::string, &name_seam>;

TestSeam<std::function<int()>> &answer_seam() {
    static TestSeam<std::function<int()>> seam([] { return 1; });
    return seam;
}

using ScopedAnswer = ScopedOverride<std::function<int()>, &answer_seam>;

} // namespace

TEST(TestSeam, OverridesNestAndEachGivesBackWhatItCovered) {
    EXPECT_EQ(name_seam().get(), "standard");
    {
        ScopedName outer("outer");
        EXPECT_EQ(name_seam().get(), "outer");
        {
            std::optional<ScopedName> inner;
            inner.emplace("inner");
            EXPECT_EQ(name_seam().get(), "inner");
            inner.reset();
            EXPECT_EQ(name_seam().get(), "outer");
        }
    }
    EXPECT_EQ(name_seam().get(), "standard");
}

TEST(TestSeam, AReplacedFunctionMayReadAndOverrideItsOwnSeam) {
    ScopedAnswer answer([] {
        // Called while the seam is not locked: reading it again or overriding it does not hang.
        ScopedAnswer nested([] { return 3; });
        return answer_seam().get()() + 1;
    });
    EXPECT_EQ(answer_seam().get()(), 4);
    EXPECT_EQ(answer_seam().get()(), 4); // the nested override has given the seam back
}
