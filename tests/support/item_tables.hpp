#pragma once
// Item tables that hand out every item in turn: row r, column j gives item
// 1 + (j + r) mod 15, for human and computer karts alike.

#include <cstdint>
#include <vector>

#include "items/item_race.hpp"

namespace support {

inline dunevar::items::ItemTables every_item() {
    std::vector<dunevar::items::ItemRow> rows(8);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t j = 0; j < 100; ++j) rows[r][j] = static_cast<std::uint8_t>(1 + (j + r) % 15);
    }
    return {rows, rows};
}

}  // namespace support
