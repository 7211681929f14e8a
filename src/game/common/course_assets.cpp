/*
 * Hands a prepared chunk's arrays over to a render-only engine mesh; pass the argument with
 * std::move to avoid copying it.
 */
#include "game/common/course_assets.hpp"

#include <utility>

namespace dunevar::game::loading {

engine::Mesh chunk_mesh(world::PreparedMesh mesh) {
    engine::Mesh out(engine::RenderAssetUsage::RenderWorld);
    out.positions = std::move(mesh.positions);
    out.normals = std::move(mesh.normals);
    out.uvs = std::move(mesh.uvs);
    out.colors = std::move(mesh.colours);
    out.indices = std::move(mesh.indices);
    return out;
}

}  // namespace dunevar::game::loading
