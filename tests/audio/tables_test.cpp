/*
 * Pins entries of the audio lookup tables to exact floats, so the tables must hold rounded
 * decimals, not full-precision results.
 */
#include "audio/tables.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dunevar::audio;

TEST(AudioTables, PitchTable) {
    const auto& p = pitch_table();
    EXPECT_EQ(p[0], 0.5f);
    EXPECT_EQ(p[1], 0.5f);
    EXPECT_EQ(p[127], 0.994557f);  // 2^(-1/127), six significant decimals
    EXPECT_EQ(p[128], 1.0f);
    EXPECT_EQ(p[129], 1.00547f);   // 1.005473... rounds to 1.00547
    EXPECT_EQ(p[255], 2.0f);
}

TEST(AudioTables, PanTable) {
    const auto& c = pan_table();
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[64], 0.70272f);    // cos(64 pi / 254), six decimals
    EXPECT_EQ(c[127], 0.0f);
}

TEST(AudioTables, NoteFrequencies) {
    const auto& f = note_frequency_table();
    EXPECT_EQ(f[39], 1.0f);
    EXPECT_EQ(f[51], 2.0f);
    EXPECT_EQ(f[40], 1.05946f);    // 2^(1/12)
    EXPECT_EQ(f[0], 0.105112f);    // 2^(-39/12)
    // The table stops rising at 116. Later entries repeat the one an octave lower, so f[117]
    // equals f[105].
    for (int n = 117; n < 128; ++n) EXPECT_EQ(f[n], f[n - 12]) << n;
    EXPECT_EQ(f[116], 85.4298f);    // 2^(77/12)
}

}  // namespace
