#include "base/parse.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

TEST(Parse, Integers) {
    EXPECT_EQ(base::parse_u32("42"), 42u);
    EXPECT_EQ(base::parse_u32("+42"), 42u);
    EXPECT_EQ(base::parse_u32("4294967295"), 4294967295u);
    EXPECT_EQ(base::parse_i32("-2147483648"), -2147483648LL);
    for (const char* bad : {"", "+", "-1", " 1", "1 ", "0x10", "4294967296", "1e3", "1.0"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(base::parse_u32(bad));
    }
    EXPECT_FALSE(base::parse_i32("2147483648"));
    EXPECT_FALSE(base::parse_u8("256"));
}

TEST(Parse, Floats) {
    EXPECT_EQ(base::parse_f32("1.5"), 1.5f);
    EXPECT_EQ(base::parse_f32("-.5"), -0.5f);
    EXPECT_EQ(base::parse_f32("5."), 5.0f);
    EXPECT_EQ(base::parse_f32("1e3"), 1000.0f);
    EXPECT_EQ(base::parse_f32("0.1"), 0.1f);
    EXPECT_TRUE(std::isinf(*base::parse_f32("1e50")));
    for (const char* bad : {"", ".", "e5", "1e", " 1", "1 ", "0x1p3", "inf", "NaN", "1,5", "--1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(base::parse_f32(bad));
    }
    EXPECT_TRUE(std::isinf(*base::parse_f32("-inf", base::Special::Accept)));
    EXPECT_TRUE(std::isnan(*base::parse_f64("NaN", base::Special::Accept)));
}

TEST(Parse, Hex) {
    EXPECT_EQ(base::parse_hex_u32("1F"), 0x1Fu);
    EXPECT_EQ(base::parse_hex_u32("ffffffff"), 0xFFFFFFFFu);
    EXPECT_FALSE(base::parse_hex_u32("0x1F"));
    EXPECT_FALSE(base::parse_hex_u32("100000000"));
    EXPECT_FALSE(base::parse_hex_u32("-1"));
}

}  // namespace

namespace {

TEST(Parse, OutOfRangeFloatsSaturate) {
    struct Case {
        const char* text;
        float expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"1e39", inf},       {"-1e39", -inf},     {"1e-50", 0.0f},         {"0.0000000000000000000000000000000000000000000000001", 0.0f},
        {"123e99999999999", inf}, {"1e-99999999999", 0.0f}, {"3.4028235e38", 3.4028235e38f}, {"1.4e-45", 1.4e-45f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = base::parse_f32(c.text);
        ASSERT_TRUE(v);
        EXPECT_EQ(*v, c.expected);
    }
    EXPECT_TRUE(std::isinf(*base::parse_f64("1e400")));
    EXPECT_EQ(*base::parse_f64("-1e-400"), 0.0);
}

}  // namespace
