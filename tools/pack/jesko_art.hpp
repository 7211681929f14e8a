#pragma once
// Our own Jesko, made by the asset generator: a low, wide two-seater with a
// rear wing, four wheels at the fixed wheel centres, and an atlas whose
// first five tiles hold the paint, carbon trim, tread, rim and headlamp
// pictures (the other tiles are left empty).

#include "packed/asset_art.hpp"

namespace dunevar::jesko {

packed::AssetContent jesko_vertex_art();
packed::AssetContent jesko_triangle_art();
packed::AssetContent jesko_material_art();
packed::AssetContent jesko_atlas_art();

}  // namespace dunevar::jesko
