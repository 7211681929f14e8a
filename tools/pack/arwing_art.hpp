#pragma once
// Our own Arwing, made by the asset generator: part 0 is the fuselage with
// its canopy, part 1 the swept wings with their tip fins, the tail fin and
// the two engines. The hull spans exactly its length along z. Texture 0
// dresses the fuselage in light grey with blue trim; texture 1 gives the
// wings light grey panels and blue trim, the colours the liveries repaint.

#include "packed/asset_art.hpp"

namespace dunevar::arwing {

packed::AssetContent arwing_part0_vertex_art();
packed::AssetContent arwing_part0_index_art();
packed::AssetContent arwing_part1_vertex_art();
packed::AssetContent arwing_part1_index_art();
packed::AssetContent arwing_texture0_art();
packed::AssetContent arwing_texture1_art();

}  // namespace dunevar::arwing
