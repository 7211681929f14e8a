/*
 * Checks the bytes of 16-bit WAV files made from float samples: the header, the conversion of each
 * sample and the length limit. le32 and le16 read fields back from the output of wav_bytes. That
 * output is then the reference for the files written to disk, whether in one go or in pieces
 * supplied by a callback.
 */
#include "export/wav_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_settings.hpp"
#include "support/system.hpp"

namespace {

using dunevar::exports::wav_bytes;

// WAV fields are stored low byte first, so 0x00, 0x7D, 0, 0 reads as 32000.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 | std::uint32_t{b[at + 3]} << 24;
}
// The bytes are promoted to int for the shift, so the result is narrowed back explicitly.
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(WavWriter, HeaderOfAnEmptyFile) {
    const auto file = wav_bytes({});
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(file->size(), 44u);
    const auto& b = *file;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own tag and the size field: 44 - 8 = 36.
    EXPECT_EQ(le32(b, 4), 36u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    // Format 1 is plain PCM. The fields after it depend on each other: 2 channels of 16 bits make
    // 4 bytes per frame, and 32000 frames per second make 128000 bytes per second.
    EXPECT_EQ(le16(b, 20), 1u);
    EXPECT_EQ(le16(b, 22), 2u);
    EXPECT_EQ(le32(b, 24), 32000u);
    EXPECT_EQ(le32(b, 28), 128000u);
    EXPECT_EQ(le16(b, 32), 4u);
    EXPECT_EQ(le16(b, 34), 16u);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 0u);
}

TEST(WavWriter, SamplesScaleClampAndTruncate) {
    struct Case {
        float in;
        std::int16_t out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Samples are multiplied by 32767, cut towards zero and limited to the 16-bit range; NaN
    // becomes 0. Thus 0.5 gives 16383.5 and then 16383, and -0.5 gives -16383. Since -1 maps to
    // -32767, only values a little below it reach -32768: -1.0000306 scales to about -32768.003,
    // while -1.00003 scales to about -32767.98 and stays at -32767.
    const Case cases[] = {
        {2.0f, 32767},      {-2.0f, -32768},  {0.5f, 16383},      {nan, 0},          {1.0f, 32767},
        {-1.0f, -32767},    {-0.5f, -16383},  {0.0f, 0},          {-1.0000306f, -32768},
        {-1.00003f, -32767}, {inf, 32767},    {-inf, -32768},     {1e-6f, 0},
    };
    std::vector<float> samples;
    for (const Case& c : cases) samples.push_back(c.in);
    const auto file = wav_bytes(samples);
    ASSERT_TRUE(file.ok());
    // Two bytes per sample: the 13 cases make a file of 70 bytes, with 62 and 26 in the two size
    // fields.
    ASSERT_EQ(file->size(), 44 + 2 * samples.size());
    EXPECT_EQ(le32(*file, 4), 36 + 2 * samples.size());
    EXPECT_EQ(le32(*file, 40), 2 * samples.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].in);
        // le16 returns an unsigned value, so it is cast back before negative samples are compared.
        EXPECT_EQ(static_cast<std::int16_t>(le16(*file, 44 + 2 * i)), cases[i].out);
        EXPECT_EQ(dunevar::exports::wav_sample(cases[i].in), cases[i].out);
    }
}

TEST(WavWriter, RefusesWhatTheSizeFieldCannotHold) {
    const std::uint64_t limit = dunevar::exports::wav_max_values;
    EXPECT_EQ(36 + 2 * limit, 0xFFFFFFFFull - 1);  // the largest even data size that fits
    // The check takes only a count, so the limit can be tested without allocating billions of
    // samples.
    EXPECT_TRUE(dunevar::exports::check_wav_length(limit).ok());
    const auto too_long = dunevar::exports::check_wav_length(limit + 1);
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error().short_form(), "2147483630 samples do not fit a WAV file (at most 2147483629)");
}

TEST(WavWriter, WritesTheFileOrTheSystemError) {
    support::TempDir dir;
    const std::vector<float> samples{0.25f, -0.25f};
    ASSERT_TRUE(dunevar::exports::write_wav(dir.path() / "a.wav", samples).ok());
    const auto text = support::read_text_file(dir.path() / "a.wav");
    ASSERT_TRUE(text.has_value());
    // The file is read as characters; converting them to bytes makes values above 127 comparable
    // with the output of wav_bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(text->begin(), text->end()), *wav_bytes(samples));
    const auto missing = dunevar::exports::write_wav(dir.path() / "no" / "a.wav", samples);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().short_form(), support::os_error_text(support::missing_folder_code));
}

// A file written piece by piece is the file written whole, for any piece
// size; too many values are refused before anything is created.
TEST(WavWriter, PiecesMakeTheSameFile) {
    support::TempDir dir;
    // All cases write to this path in turn. The last one is shorter than the one before it, so old
    // bytes left at the end would make the comparison fail.
    const auto path = dir.path() / "p.wav";
    struct Case {
        std::size_t values;
        std::size_t piece;
    };
    // The pairs cover no values at all, an uneven split (7 by 3 leaves a last piece of 1), an even
    // one, a piece larger than the whole, and a piece size of 0, which is treated as 1.
    const Case cases[] = {{0, 4}, {7, 1}, {7, 3}, {8, 4}, {7, 100}, {5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.values << " values, pieces of " << c.piece);
        std::vector<float> whole(c.values);
        for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = 0.1f * float(i) - 0.3f;
        std::size_t next = 0;
        std::vector<std::size_t> sizes;
        // The callback fills each span in place, and next carries the position from one call to
        // the following one. Ending at c.values shows that each value was requested exactly once.
        const auto written = dunevar::exports::write_wav_in_pieces(path, c.values, c.piece, [&](std::span<float> p) {
            sizes.push_back(p.size());
            for (float& x : p) x = whole[next++];
        });
        ASSERT_TRUE(written.ok());
        EXPECT_EQ(next, c.values);
        for (std::size_t n : sizes) EXPECT_LE(n, std::max<std::size_t>(c.piece, 1));
        const auto text = support::read_text_file(path);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(std::vector<std::uint8_t>(text->begin(), text->end()), *wav_bytes(whole));
    }
    const auto too_long = dunevar::exports::write_wav_in_pieces(
        dir.path() / "long.wav", dunevar::exports::wav_max_values + 1, 64000, [](std::span<float>) {});
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error().short_form(), "2147483630 samples do not fit a WAV file (at most 2147483629)");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "long.wav.part"));
}

}  // namespace
