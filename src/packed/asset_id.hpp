#pragma once
// The program's packed assets by id. The asset generator makes one stream
// per id, in this order, and the program finds each stream by its id. To add
// an asset: a value here, its name below, and its content generator in the
// generator's art table.

#include <array>
#include <cstddef>
#include <string_view>

namespace dunevar::packed {

enum class AssetId : std::size_t {
    RedwoodTrees,    // 48-byte tree vertex records; table: 16 pieces as (first vertex, count)
    RedwoodBark,     // 512 x 512 RGBA8
    RedwoodFoliage,  // 512 x 512 RGBA8
};

inline constexpr std::array<std::string_view, 3> asset_names{
    "redwood trees",
    "redwood bark",
    "redwood foliage",
};

inline constexpr std::size_t asset_count = asset_names.size();

inline constexpr std::size_t asset_index(AssetId id) { return static_cast<std::size_t>(id); }

}  // namespace dunevar::packed
