/*
 * Pairs each packed asset's id with the function that makes its content, in the order of AssetId.
 */
#include "packed/generator/art_table.hpp"

#include "redwoods/redwood_art.hpp"

namespace dunevar::packed {

const std::array<ArtRow, asset_count> art_table{{
    {AssetId::RedwoodTrees, redwoods::redwood_tree_art},
    {AssetId::RedwoodBark, redwoods::redwood_bark_art},
    {AssetId::RedwoodFoliage, redwoods::redwood_foliage_art},
}};

}  // namespace dunevar::packed
