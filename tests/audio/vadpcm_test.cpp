/*
 * Feeds hand-built codebooks and frames to expand_adpcm_book and decode_vadpcm and compares the
 * results with values worked out by hand. The decoder takes the expanded tables together with the
 * order they were expanded for. A frame is a header byte and 16 four-bit codes and gives 16
 * samples, and its last outputs are the history of the next. Several tests therefore prepare that
 * history in frame 1 and read its effect at out[16].
 */
#include "audio/vadpcm.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "support/vadpcm_encoder.hpp"

namespace {

using namespace dunevar::audio;

// The header holds the scale exponent in its high nibble and the predictor number in its low one.
// Codes are packed two to a byte, the earlier one high; the mask keeps their two's complement
// bits, so -8 becomes 0x8 and -1 becomes 0xF.
std::vector<std::uint8_t> frame(std::uint8_t header, std::array<std::int8_t, 16> codes) {
    std::vector<std::uint8_t> f{header};
    for (std::size_t j = 0; j < 8; ++j) {
        f.push_back(static_cast<std::uint8_t>((codes[2 * j] & 0xF) << 4 | (codes[2 * j + 1] & 0xF)));
    }
    return f;
}

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Order 2 codebook with only row 0's history weights set.
std::vector<AdpcmTable> row0_book(std::int16_t h0_weight, std::int16_t h1_weight) {
    // Coefficients are stored column by column, eight rows each. c[0] weighs the output before
    // last and c[8] the last output, both for row 0.
    std::vector<std::int16_t> c(16, 0);
    c[0] = h0_weight;
    c[8] = h1_weight;
    return expand_adpcm_book(c, 2, 1);
}

TEST(AdpcmBook, ExpandsColumnsAndCodePropagation) {
    // Column 0 holds 1..8, column 1 holds 11..18.
    std::vector<std::int16_t> c = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18};
    const auto tables = expand_adpcm_book(c, 2, 1);
    ASSERT_EQ(tables.size(), 1u);
    const auto& t = tables[0].rows;
    // The first two numbers of a row weigh the history, the other eight weigh the codes of its
    // group. 2048 stands for 1.0 and marks the row's own code; earlier codes get column 1 shifted
    // along, so row 1 has 11 for code 0 and then 2048 for code 1.
    const std::array<std::int32_t, 10> row0 = {1, 11, 2048, 0, 0, 0, 0, 0, 0, 0};
    const std::array<std::int32_t, 10> row1 = {2, 12, 11, 2048, 0, 0, 0, 0, 0, 0};
    const std::array<std::int32_t, 10> row7 = {8, 18, 17, 16, 15, 14, 13, 12, 11, 2048};
    for (std::size_t j = 0; j < 10; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(t[0][j], row0[j]);
        EXPECT_EQ(t[1][j], row1[j]);
        EXPECT_EQ(t[7][j], row7[j]);
    }
}

TEST(AdpcmBook, MissingCoefficientsCountAsZero) {
    // These fill column 0 of predictor 0 and the first two rows of its column 1. Rows from 2 on
    // and all of predictor 1 read as zero.
    std::vector<std::int16_t> c = {5, 5, 5, 5, 5, 5, 5, 5, 9, 9};  // 10 of 32 values
    const auto tables = expand_adpcm_book(c, 2, 2);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].rows[1][1], 9);
    EXPECT_EQ(tables[0].rows[2][1], 0);
    EXPECT_EQ(tables[1].rows[0][0], 0);
    EXPECT_EQ(tables[1].rows[0][2], 2048);
    // Orders 0 and 9 give no tables at all, where missing coefficients give tables with zeros.
    EXPECT_TRUE(expand_adpcm_book(c, 0, 1).empty());
    EXPECT_TRUE(expand_adpcm_book(c, 9, 1).empty());
}

TEST(Vadpcm, FrameLayout) {
    const auto plain = row0_book(0, 0);
    const auto zero = frame(0x00, {});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        std::size_t samples;
    };
    // Only whole 9-byte frames are decoded and leftover bytes are dropped. The book has one
    // predictor, so header 0x01 names a missing one and decoding ends there: the valid third frame
    // is not reached and 16 samples come out.
    const Case cases[] = {
        {"empty", {}, 0},
        {"eight bytes", std::vector<std::uint8_t>(8, 0x11), 0},
        {"one frame", zero, 16},
        {"two frames and two bytes", concat({zero, zero, {0x12, 0x34}}), 32},
        {"predictor past the tables", concat({zero, frame(0x01, {}), zero}), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = decode_vadpcm(c.data, plain, 2);
        EXPECT_EQ(out.size(), c.samples);
        for (float v : out) EXPECT_EQ(v, 0.0f);
    }
}

TEST(Vadpcm, CodesAreSignedNibblesInOrder) {
    // With zero weights each output is its own code times the scale, from -8 * 4 = -32 up to 7 * 4
    // = 28.
    const auto plain = row0_book(0, 0);
    std::array<std::int8_t, 16> codes{};
    for (int i = 0; i < 16; ++i) codes[i] = static_cast<std::int8_t>(i - 8);
    const auto out = decode_vadpcm(frame(0x20, codes), plain, 2);  // scale 2^2
    ASSERT_EQ(out.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], float((i - 8) * 4) / 32768.0f) << i;
}

TEST(Vadpcm, ClampsOutputButKeepsUnclampedHistory) {
    // Frame 1 passes -8 << 15 = -262144 straight through; frame 2 weighs the
    // last output by 64/2048.
    std::vector<std::int16_t> c(32, 0);
    c[16 + 8] = 64;  // predictor 1, column 1, row 0
    const auto tables = expand_adpcm_book(c, 2, 2);
    std::array<std::int8_t, 16> low{};
    low.fill(-8);
    // Header 0xF0 scales by 2^15 with predictor 0, whose weights are zero. Header 0x01 uses
    // predictor 1 with zero codes, so out[16] comes from the history alone. Clamped history would
    // make it -1024 instead of -8192.
    const auto out = decode_vadpcm(concat({frame(0xF0, low), frame(0x01, {})}), tables, 2);
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[15], -1.0f);
    EXPECT_EQ(out[16], -8192.0f / 32768.0f);  // -262144 * 64 / 2048, not the clamped -32768
}

TEST(Vadpcm, ProductsAndSumsWrapAt32Bits) {
    // Frame 1 leaves -262144 twice in the history; frame 2 weighs both by
    // 32767. Each product wraps to +262144, so the sum is 524288, not -17e9.
    std::vector<std::int16_t> c(32, 0);
    c[16] = 32767;
    c[24] = 32767;
    const auto tables = expand_adpcm_book(c, 2, 2);
    std::array<std::int8_t, 16> low{};
    low.fill(-8);
    const auto out = decode_vadpcm(concat({frame(0xF0, low), frame(0x01, {})}), tables, 2);
    ASSERT_EQ(out.size(), 32u);
    // -262144 * 32767 is -2^33 + 2^18, and 32 bits keep the 2^18. Twice that is 524288, and 524288
    // / 2048 = 256.
    EXPECT_EQ(out[16], 256.0f / 32768.0f);
}

TEST(Vadpcm, OrderTwoPredictsFromLastTwoOutputs) {
    // Row 0: 0.5 x[n-2] + 1.0 x[n-1]; the sum is floored (arithmetic shift).
    const auto tables = row0_book(1024, 2048);
    struct Case {
        std::int8_t c14, c15;
        float first_of_next;
    };
    // Output 15 is 8 although its code is 5, because the weight of 2048 also carries code 14
    // forward within the group: 5 + 3 = 8. Rounding toward zero would give -9 in the second case.
    const Case cases[] = {
        {3, 5, 9.0f},     // history 3, 8: (3072 + 16384) / 2048 = 9.5 -> 9
        {-3, -5, -10.0f}, // history -3, -8: -9.5 -> -10
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.c14));
        std::array<std::int8_t, 16> codes{};
        codes[14] = c.c14;
        codes[15] = c.c15;
        const auto out = decode_vadpcm(concat({frame(0x00, codes), frame(0x00, {})}), tables, 2);
        ASSERT_EQ(out.size(), 32u);
        EXPECT_EQ(out[16], c.first_of_next / 32768.0f);
    }
}

TEST(Vadpcm, RoundTripThroughFixtureEncoder) {
    // 400 samples are exactly 25 frames, so the decoded length equals the input length without any
    // filling.
    const auto pcm = support::sine_pcm(100, 4);
    const std::pair<support::AdpcmBook, float> books[] = {{support::plain_book(), 0.1f}, {support::smooth_book(), 0.01f}};
    for (const auto& [book, tolerance] : books) {
        const auto data = support::encode_vadpcm(pcm, book);
        const auto tables = expand_adpcm_book(book.coefficients, book.order, book.predictors);
        const auto out = decode_vadpcm(data, tables, book.order);
        ASSERT_EQ(out.size(), 400u);
        float worst = 0.0f;
        for (std::size_t i = 0; i < pcm.size(); ++i) worst = std::max(worst, std::fabs(out[i] - pcm[i] / 32768.0f));
        EXPECT_LT(worst, tolerance);
    }
}

}  // namespace
