#include "rom/audio_tables.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dunevar::rom;
using Banks = std::vector<std::uint8_t>;

TEST(AudioTables, SequenceBankSets) {
    // Offsets of five sequences, then their sets; the last count runs one byte past the end.
    const std::vector<std::uint8_t> table{
        0x00, 0x0A, 0x00, 0x0B, 0x00, 0x0E, 0x00, 0xFF, 0x00, 0x10,
        0x00,              // 0x0A: no banks
        0x02, 0x07, 0x03,  // 0x0B: banks 7 and 3
        0x01, 0x22,        // 0x0E: bank 0x22
        0x02, 0x05,        // 0x10: count 2, one byte left
    };
    const auto sets = read_sequence_bank_sets(table, 0, 5);
    ASSERT_EQ(sets.size(), 5u);
    EXPECT_EQ(sets[0], Banks{});
    EXPECT_EQ(sets[1], (Banks{7, 3}));
    EXPECT_EQ(sets[2], (Banks{0x22}));
    EXPECT_EQ(sets[3], Banks{});  // offset outside the table
    EXPECT_EQ(sets[4], Banks{});  // not shortened
    EXPECT_EQ(read_sequence_bank_sets(table, 1, 3), (std::vector<Banks>{{7, 3}, {0x22}}));
}

TEST(AudioTables, EmptyRangesTouchNothing) {
    EXPECT_TRUE(read_sequence_bank_sets({}, 4, 4).empty());
    EXPECT_TRUE(read_audio_table_entries({}, 100, 3, 3).empty());
    EXPECT_TRUE(read_be_i16_table({}, 100, 0, 0).empty());
}

TEST(AudioTables, OffsetAndLengthEntries) {
    const std::vector<std::uint8_t> buffer{
        0xEE, 0xEE,                                                     // before the base
        0x00, 0x02, 0x00, 0x03,                                         // header
        0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xF0,                 // entry 0
        0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20,                 // entry 1
    };
    const auto entries = read_audio_table_entries(buffer, 2, 0, 2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (std::pair<std::uint64_t, std::uint64_t>{0x100, 0xFFFFFFF0u}));
    EXPECT_EQ(entries[1], (std::pair<std::uint64_t, std::uint64_t>{0x80000000u, 0x20}));
}

TEST(AudioTables, CodebookValues) {
    // Order 2, 1 predictor: 2 * 8 * 1 = 16 values after the two header words.
    std::vector<std::uint8_t> buffer(4, 0xAA);
    for (const std::uint8_t b : {0, 0, 0, 2, 0, 0, 0, 1}) buffer.push_back(b);
    std::vector<std::int16_t> expected;
    for (int k = 0; k < 16; ++k) {
        const auto v = static_cast<std::int16_t>(k * 1000 - 7000);
        expected.push_back(v);
        buffer.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
        buffer.push_back(static_cast<std::uint8_t>(v));
    }
    EXPECT_EQ(read_be_i16_table(buffer, 4, 0, 16), expected);

    std::vector<std::int16_t> appended{42};
    read_be_i16_table(buffer, 4, 14, 16, appended);
    EXPECT_EQ(appended, (std::vector<std::int16_t>{42, 7000, 8000}));
}

}  // namespace
