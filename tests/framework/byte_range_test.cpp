// The asset scheme's Range header: single ranges of every form, and what falls back to the whole
// body or answers 416.
#include "framework/byte_range.h"

#include <gtest/gtest.h>

using namespace vx::framework;

TEST(ByteRange, Forms) {
    struct Case {
        const char *header;
        std::uint64_t size;
        RangeRequest expected;
    };
    const Case cases[] = {
        {"bytes=0-99", 1000, ByteRange{0, 99}},
        {"bytes=100-", 1000, ByteRange{100, 999}},
        {"bytes=990-2000", 1000, ByteRange{990, 999}}, // the end is clipped to the asset
        {"bytes=-10", 1000, ByteRange{990, 999}},
        {"bytes=-5000", 1000, ByteRange{0, 999}},
        {" bytes=5-5 ", 1000, ByteRange{5, 5}},
        {"bytes=1000-", 1000, Unsatisfiable{}},
        {"bytes=-0", 1000, Unsatisfiable{}},
        {"bytes=0-", 0, Unsatisfiable{}},
        {"bytes=0-1,5-6", 1000, WholeBody{}}, // several ranges: the whole body
        {"items=0-1", 1000, WholeBody{}},
        {"bytes=5-1", 1000, WholeBody{}},
        {"bytes=a-b", 1000, WholeBody{}},
        {"bytes=-", 1000, WholeBody{}},
        {"bytes=99999999999999999999-", 1000, WholeBody{}},
        {"", 1000, WholeBody{}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_range_header(c.header, c.size), c.expected) << c.header;
}
