/*
 * Checks bounded reads of numbers from byte arrays in both byte orders: reads at an offset give an
 * empty result when they do not fit, while cursors return zero and stay failed.
 */
#include "base/bytes.hpp"

#include <array>

#include <gtest/gtest.h>

namespace {

TEST(Bytes, ReadsAtOffsetsAndStopsAtTheEnd) {
    const std::array<std::uint8_t, 6> data{0x12, 0x34, 0x56, 0x78, 0x3F, 0x80};
    EXPECT_EQ(base::be_u16_at(data, 0), 0x1234);
    EXPECT_EQ(base::be_u32_at(data, 0), 0x12345678u);
    EXPECT_EQ(base::be_u32_at(data, 2), 0x56783F80u);
    EXPECT_FALSE(base::be_u32_at(data, 3));
    EXPECT_FALSE(base::be_u16_at(data, 5));
    EXPECT_FALSE(base::be_u8_at(data, 6));
    // Here offset + 4 wraps round to 2, which a check of the sum against the size would accept.
    EXPECT_FALSE(base::be_u32_at(data, SIZE_MAX - 1));  // no wrap-around in the check
}

TEST(Bytes, CursorFailureIsSticky) {
    const std::array<std::uint8_t, 8> data{0x3F, 0x80, 0x00, 0x00, 0xFF, 0xFE, 0x01, 0x02};
    base::BeCursor c(data);
    EXPECT_EQ(c.f32(), 1.0f);
    EXPECT_EQ(c.i16(), -2);
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(c.u32(), 0u);  // only two bytes left
    EXPECT_TRUE(c.failed());
    // Two bytes are still left, yet this read fails too. A caller can therefore read a whole
    // record and test ok() once at the end.
    EXPECT_EQ(c.u8(), 0);
    EXPECT_TRUE(c.bytes(1).empty());

    // A start beyond the end, 9 in 8 bytes, counts as a failure before anything is read.
    base::BeCursor past(data, 9);
    EXPECT_TRUE(past.failed());
}

TEST(Bytes, LittleEndianCursorReadsLowByteFirst) {
    const std::array<std::uint8_t, 20> data{0x00, 0x00, 0x80, 0x3F, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12,
                                            0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xAA, 0xBB};
    base::LeCursor c(data);
    EXPECT_EQ(c.f32(), 1.0f);
    EXPECT_EQ(c.i16(), -2);
    EXPECT_EQ(c.u32(), 0x12345678u);
    EXPECT_EQ(c.u64(), 0x0807060504030201u);
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(c.remaining(), 2u);
    EXPECT_EQ(c.u32(), 0u);  // two bytes left
    EXPECT_TRUE(c.failed());
    // After a failure nothing counts as remaining, although the last two bytes were not read.
    EXPECT_EQ(c.remaining(), 0u);

    base::BeCursor be(data, 6);
    EXPECT_EQ(be.u32(), 0x78563412u);  // the same bytes, the other way round
}

}  // namespace
