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
    SestoCar,        // custom-car layout
    TourbillonCar,   // custom-car layout
    JeskoVertices,   // 72-byte vertex records
    JeskoTriangles,  // three u32 per triangle
    JeskoMaterials,  // one byte per triangle
    JeskoAtlas,      // 1024 x 1024 RGBA8
    ArwingPart0Vertices,  // 32-byte vertex records
    ArwingPart0Indices,   // u32
    ArwingPart1Vertices,
    ArwingPart1Indices,
    ArwingTexture0,  // 1024 x 1024 RGBA8
    ArwingTexture1,
};

inline constexpr std::array<std::string_view, 15> asset_names{
    "redwood trees",
    "redwood bark",
    "redwood foliage",
    "SESTO car",
    "TOURBILLON car",
    "Jesko vertices",
    "Jesko triangles",
    "Jesko materials",
    "Jesko texture atlas",
    "Arwing part 0 vertices",
    "Arwing part 0 indices",
    "Arwing part 1 vertices",
    "Arwing part 1 indices",
    "Arwing texture 0",
    "Arwing texture 1",
};

inline constexpr std::size_t asset_count = asset_names.size();

inline constexpr std::size_t asset_index(AssetId id) { return static_cast<std::size_t>(id); }

}  // namespace dunevar::packed
