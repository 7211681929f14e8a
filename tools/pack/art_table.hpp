#pragma once
// The content generator of every packed asset.

#include <array>

#include "packed/asset_art.hpp"
#include "packed/asset_id.hpp"

namespace dunevar::packed {

struct ArtRow {
    AssetId id;
    AssetArt art;
};

// One row per asset, in id order.
extern const std::array<ArtRow, asset_count> art_table;

}  // namespace dunevar::packed
