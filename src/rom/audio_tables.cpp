/*
 * Cuts index ranges of fields out of big-endian sound tables, keeping no state between calls. The
 * bank-set reader follows an offset to a counted list and checks that list against the table,
 * while the other readers compute each field's position straight from base and index. Results come
 * in index order, and an empty or reversed range adds nothing.
 */
#include "rom/audio_tables.hpp"

#include "base/bytes.hpp"
#include "rom/rom_image.hpp"

namespace dunevar::rom {

std::vector<std::vector<std::uint8_t>> read_sequence_bank_sets(std::span<const std::uint8_t> table,
                                                               std::size_t first, std::size_t last) {
    std::vector<std::vector<std::uint8_t>> sets;
    for (std::size_t s = first; s < last; ++s) {
        const std::size_t at = read_be_u16(table, 2 * s);
        // Added before the checks, so a bad set still holds its place and sequence s stays at s -
        // first.
        std::vector<std::uint8_t>& banks = sets.emplace_back();
        if (at >= table.size()) continue;
        const std::size_t n = table[at];
        // A count that runs past the table gives nothing, not a shortened set.
        if (!base::fits(table, at + 1, n)) continue;
        // With at = 10 and a count of 2, the set is bytes 11 and 12.
        banks.assign(table.begin() + static_cast<std::ptrdiff_t>(at + 1),
                     table.begin() + static_cast<std::ptrdiff_t>(at + 1 + n));
    }
    return sets;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> read_audio_table_entries(std::span<const std::uint8_t> buffer,
                                                                              std::size_t base, std::size_t first,
                                                                              std::size_t last) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;
    if (last > first) entries.reserve(last - first);
    for (std::size_t k = first; k < last; ++k)
        entries.emplace_back(read_be_u32(buffer, base + 4 + 8 * k), read_be_u32(buffer, base + 8 + 8 * k));
    return entries;
}

std::vector<std::int16_t> read_be_i16_table(std::span<const std::uint8_t> buffer, std::size_t base,
                                            std::size_t first, std::size_t last) {
    std::vector<std::int16_t> values;
    read_be_i16_table(buffer, base, first, last, values);
    return values;
}

void read_be_i16_table(std::span<const std::uint8_t> buffer, std::size_t base, std::size_t first,
                       std::size_t last, std::vector<std::int16_t>& out) {
    // The indices are unsigned, so without this test a reversed range would wrap to a huge
    // reserve.
    if (last > first) out.reserve(out.size() + (last - first));
    // The cast keeps the bit pattern: 0xFFFF becomes -1.
    for (std::size_t k = first; k < last; ++k)
        out.push_back(static_cast<std::int16_t>(read_be_u16(buffer, base + 8 + 2 * k)));
}

}  // namespace dunevar::rom
