#pragma once
// Readers of the cartridge's sound tables. They only cut fields out of
// big-endian buffers; what the fields mean for playback is the audio code's.
// Index ranges are half-open [first, last). The entry fields must lie inside
// the buffer (callers derive the ranges from counts in the same data and
// check them); only bank-set contents are checked here.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace dunevar::rom {

// Per sequence s: the u16 at 2s is the offset of a count byte n followed by
// n bank indices. A set that does not lie wholly inside the table is empty.
std::vector<std::vector<std::uint8_t>> read_sequence_bank_sets(std::span<const std::uint8_t> table,
                                                               std::size_t first, std::size_t last);

// Per entry k: (u32 at base + 4 + 8k, u32 at base + 8 + 8k), the offset and
// length of one entry of an offset-and-length table.
std::vector<std::pair<std::uint64_t, std::uint64_t>> read_audio_table_entries(std::span<const std::uint8_t> buffer,
                                                                              std::size_t base, std::size_t first,
                                                                              std::size_t last);

// Per value k: the i16 at base + 8 + 2k (the two words before belong to the
// caller, for a codebook its order and predictor count).
std::vector<std::int16_t> read_be_i16_table(std::span<const std::uint8_t> buffer, std::size_t base,
                                            std::size_t first, std::size_t last);
void read_be_i16_table(std::span<const std::uint8_t> buffer, std::size_t base, std::size_t first,
                       std::size_t last, std::vector<std::int16_t>& out);

}  // namespace dunevar::rom
