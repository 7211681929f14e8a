/*
 * Fixes which texts the number parsers accept as a whole and what they return for the rest. The
 * plain parsers give a value or nothing, while the forms ending in _or_error carry a message, and
 * one table runs the same text through the integer and the float form. Integers past their type's
 * range are refused, but floats past theirs become infinity or zero. The words for infinity and
 * NaN are refused by the plain float parser unless Special::Accept is passed.
 */
#include "base/parse.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

// A plus sign is allowed but needs digits after it, and an unsigned parser refuses a minus.
// 4294967295 is the largest u32, so 4294967296 is refused rather than wrapped to 0.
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
    // Exact equality holds only if the text ends up as the float nearest to 0.1, the same one the
    // compiler picks for 0.1f.
    EXPECT_EQ(base::parse_f32("0.1"), 0.1f);
    // 1e50 is a well-formed number beyond the float maximum of about 3.4e38, so it gives infinity,
    // while the word inf in the list below is refused.
    EXPECT_TRUE(std::isinf(*base::parse_f32("1e50")));
    for (const char* bad : {"", ".", "e5", "1e", " 1", "1 ", "0x1p3", "inf", "NaN", "1,5", "--1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(base::parse_f32(bad));
    }
    EXPECT_TRUE(std::isinf(*base::parse_f32("-inf", base::Special::Accept)));
    EXPECT_TRUE(std::isnan(*base::parse_f64("NaN", base::Special::Accept)));
}

TEST(Parse, RefusalsSayWhy) {
    struct Case {
        const char* text;
        const char* integer;  // the value or the error of parse_u64_or_error
        const char* number;   // the same for parse_f32_or_error
    };
    // 18446744073709551615 is the largest u64 and the next number fails as an integer. A float has
    // 24 significant bits, so both round to 2^64 and show the same text.
    const Case cases[] = {
        {"5", "5", "5"},
        {"+5", "5", "5"},
        {"18446744073709551615", "18446744073709551615", "1.8446744e+19"},
        {"18446744073709551616", "number too large to fit in target type", "1.8446744e+19"},
        {"", "cannot parse integer from empty string", "cannot parse float from empty string"},
        {"+", "invalid digit found in string", "invalid float literal"},
        {"-1", "invalid digit found in string", "-1"},
        {" 1", "invalid digit found in string", "invalid float literal"},
        {"1.5", "invalid digit found in string", "1.5"},
        {"abc", "invalid digit found in string", "invalid float literal"},
        {"inf", "invalid digit found in string", "inf"},
        {"-Infinity", "invalid digit found in string", "-inf"},
        {"NaN", "invalid digit found in string", "NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto u = base::parse_u64_or_error(c.text);
        EXPECT_EQ(u.ok() ? std::to_string(*u) : u.error().message(), c.integer);
        const auto f = base::parse_f32_or_error(c.text);
        // NaN and the infinities are spelled out here so that the expected text does not hang on
        // fmt's spelling, which is lower-case nan.
        const std::string shown = !f.ok()           ? f.error().message()
                                  : std::isnan(*f)  ? "NaN"
                                  : std::isinf(*f)  ? (*f < 0 ? "-inf" : "inf")
                                                    : fmt::format("{}", *f);
        EXPECT_EQ(shown, c.number);
    }
}

// Eight digits fill 32 bits; 100000000 in hex is 2^32, one too many. Neither a prefix nor a sign
// is part of the format.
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
    // 1e39 lies above the float maximum and 1e-50 far below the smallest denormal, about 1.4e-45,
    // which itself must survive. The exponents of eleven digits do not fit 32 bits and still have
    // to saturate in the right direction.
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
    // Negative zero compares equal to 0.0, so a zero of either sign passes.
    EXPECT_EQ(*base::parse_f64("-1e-400"), 0.0);
}

}  // namespace
