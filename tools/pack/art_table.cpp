/*
 * Ties each asset id to the function that generates its content, so that code walking the table
 * needs none of the art headers itself.
 */
#include "tools/pack/art_table.hpp"

#include "tools/pack/arwing_art.hpp"
#include "tools/pack/custom_car_art.hpp"
#include "tools/pack/jesko_art.hpp"
#include "tools/pack/redwood_art.hpp"

namespace dunevar::packed {

// A row too many fails to compile, but a missing one goes unnoticed: the array fills its tail with
// value-initialised rows. Adding an asset therefore means adding its row here, at the place its id
// has in the order.
const std::array<ArtRow, asset_count> art_table{{
    {AssetId::RedwoodTrees, redwoods::redwood_tree_art},
    {AssetId::RedwoodBark, redwoods::redwood_bark_art},
    {AssetId::RedwoodFoliage, redwoods::redwood_foliage_art},
    {AssetId::SestoCar, custom_cars::sesto_car_art},
    {AssetId::TourbillonCar, custom_cars::tourbillon_car_art},
    {AssetId::JeskoVertices, jesko::jesko_vertex_art},
    {AssetId::JeskoTriangles, jesko::jesko_triangle_art},
    {AssetId::JeskoMaterials, jesko::jesko_material_art},
    {AssetId::JeskoAtlas, jesko::jesko_atlas_art},
    {AssetId::ArwingPart0Vertices, arwing::arwing_part0_vertex_art},
    {AssetId::ArwingPart0Indices, arwing::arwing_part0_index_art},
    {AssetId::ArwingPart1Vertices, arwing::arwing_part1_vertex_art},
    {AssetId::ArwingPart1Indices, arwing::arwing_part1_index_art},
    {AssetId::ArwingTexture0, arwing::arwing_texture0_art},
    {AssetId::ArwingTexture1, arwing::arwing_texture1_art},
}};

}  // namespace dunevar::packed
