#pragma once
// Our own redwood trees, made by the asset generator: eight trees of a
// tapering trunk and a crown of stacked foliage slices, all standing on
// y = 0 and 200 units tall, a bark texture and a foliage texture whose gaps
// are cut out (alpha 0).

#include "packed/asset_art.hpp"

namespace dunevar::redwoods {

// The tree vertex records, with the piece table as the asset's table.
packed::AssetContent redwood_tree_art();
packed::AssetContent redwood_bark_art();
packed::AssetContent redwood_foliage_art();

}  // namespace dunevar::redwoods
