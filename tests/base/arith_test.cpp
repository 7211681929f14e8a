/*
 * Checks the arithmetic helpers at inputs where plain C++ operators are undefined, give negative
 * remainders or treat NaN differently.
 */
#include "base/arith.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace {

TEST(Arith, SaturatingCasts) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(base::sat_cast<std::uint8_t>(300.0f), 255);
    EXPECT_EQ(base::sat_cast<std::uint8_t>(-1.0f), 0);
    // NaN has no nearest integer and becomes 0. A plain cast of NaN or of 300 to this type would
    // be undefined.
    EXPECT_EQ(base::sat_cast<std::uint8_t>(nan), 0);
    EXPECT_EQ(base::sat_cast<std::int32_t>(-inf), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(base::sat_cast<std::int32_t>(inf), std::numeric_limits<std::int32_t>::max());
    // This is 2^31, one above the largest int32. That largest value has no exact float, so the
    // limit has to be handled with care.
    EXPECT_EQ(base::sat_cast<std::int32_t>(2147483648.0f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(base::sat_cast<std::int32_t>(-2.9f), -2);
    EXPECT_EQ(base::sat_cast<std::uint64_t>(1e30), std::numeric_limits<std::uint64_t>::max());
}

TEST(Arith, EuclideanRemainder) {
    EXPECT_EQ(base::rem_euclid(-1, 5), 4);
    EXPECT_EQ(base::rem_euclid(7, -3), 1);
    EXPECT_EQ(base::rem_euclid(-7, -3), 2);
    // Quotient and remainder fit together with the remainder at or above zero: -7 = 3 * -3 + 2,
    // where the built-in division gives -2.
    EXPECT_EQ(base::div_euclid(-7, 3), -3);
    EXPECT_EQ(base::div_euclid(7, -3), -2);
    EXPECT_FLOAT_EQ(base::rem_euclid(-0.5f, 2.0f), 1.5f);
    EXPECT_FLOAT_EQ(base::rem_euclid(5.0f, -3.0f), 2.0f);
}

TEST(Arith, NanRules) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(base::fmax_nan(nan, 1.0f), 1.0f);
    EXPECT_EQ(base::fmin_nan(2.0f, nan), 2.0f);
    // The two functions above drop NaN in favour of the other operand; this one passes it on.
    EXPECT_TRUE(std::isnan(base::clamp_keep_nan(nan, 0.0f, 1.0f)));
    // The sign bit decides, so negative zero gives -1 and zero itself is not a result.
    EXPECT_EQ(base::signum(-0.0f), -1.0f);
    EXPECT_EQ(base::signum(0.0f), 1.0f);
}

TEST(Arith, Wrapping) {
    EXPECT_EQ(base::wrapping_add<std::int32_t>(std::numeric_limits<std::int32_t>::max(), 1),
              std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(base::wrapping_sub<std::uint16_t>(0, 1), 0xFFFF);
    EXPECT_EQ(base::saturating_sub<std::uint32_t>(1, 2), 0u);
    EXPECT_EQ(base::saturating_add<std::uint8_t>(200, 100), 255);
}

}  // namespace
