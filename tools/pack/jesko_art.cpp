/*
 * Builds one car as four separate streams: vertices, triangle indices, one material byte per
 * triangle, and the atlas. The first three each run jesko_mesh afresh and keep one member of it,
 * so they fit together only while the mesh comes out the same on every call. Vertices name their
 * tile through surface_tile and cell_rect, and the atlas is painted through the same two, which
 * keeps coordinates and pictures in step.
 */
#include "tools/pack/jesko_art.hpp"

#include <vector>

#include "jesko/jesko_layout.hpp"
#include "tools/pack/art_kit.hpp"
#include "tools/pack/car_art.hpp"

namespace dunevar::jesko {

namespace {

using packed::CarSurface;

packed::CarShape jesko_shape() {
    packed::CarShape shape;
    //            z      half   floor  shoulder roof  roof half
    shape.stations = {
        {-jesko_half_length, 0.80f, 0.20f, 0.70f, 0.74f, 0.60f},
        {-2.10f, 0.93f, 0.15f, 0.82f, 0.86f, 0.70f},
        {-1.41f, 0.90f, 0.14f, 0.84f, 0.90f, 0.70f},
        {-0.70f, 0.97f, 0.14f, 0.78f, 1.10f, 0.55f},
        {-0.10f, 0.97f, 0.14f, 0.72f, 1.16f, 0.55f},
        {0.50f, 0.96f, 0.14f, 0.68f, 1.02f, 0.58f},
        {1.00f, 0.92f, 0.14f, 0.64f, 0.70f, 0.68f},
        {1.29f, 0.88f, 0.14f, 0.60f, 0.64f, 0.68f},
        {2.05f, 0.86f, 0.15f, 0.48f, 0.50f, 0.62f},
        {jesko_half_length, 0.72f, 0.20f, 0.40f, 0.42f, 0.50f},
    };
    for (const world::ModelWheel& w : jesko_wheels) shape.wheels.push_back({w.x, w.y, w.z, w.radius});
    shape.tyre_width = 0.3f;
    // The struts rise from y = 0.80, inside the body, whose roof is at 0.86 at z = -2.10, to 1.00,
    // where the wing's underside begins.
    shape.boxes = {
        {{-0.90f, 1.00f, -2.26f}, {0.90f, 1.04f, -1.98f}, CarSurface::Trim},
        {{-0.45f, 0.80f, -2.16f}, {-0.39f, 1.00f, -2.06f}, CarSurface::Trim},
        {{0.39f, 0.80f, -2.16f}, {0.45f, 1.00f, -2.06f}, CarSurface::Trim},
    };
    return shape;
}

// The tile each textured surface's picture sits in.
std::uint32_t surface_tile(CarSurface s) {
    switch (s) {
        case CarSurface::Paint: return 0;
        case CarSurface::Trim: return 1;
        case CarSurface::Tyre: return 2;
        case CarSurface::Rim: return 3;
        default: return 4;
    }
}

packed::PixelRect cell_rect(std::uint32_t tile) {
    // Tiles fill a row of cells_per_row before starting the next.
    const std::uint32_t x = cell_width * (tile % cells_per_row);
    const std::uint32_t y = cell_height * (tile / cells_per_row);
    return {x, y, x + cell_width, y + cell_height};
}

// Model axes (x across, nose towards +z) to the table's (x along the car, z across).
glm::vec3 table_axes(glm::vec3 p) {
    // This is a quarter turn about y, so winding and normals survive; without the minus sign the
    // car would be mirrored and its faces turned inside out. The point (0.9, 0.5, 2.0) becomes
    // (2.0, 0.5, -0.9).
    return {p.z, p.y, -p.x};
}

struct Mesh {
    packed::LeWriter vertices;
    packed::LeWriter triangles;
    std::vector<std::uint8_t> materials;
};

Mesh jesko_mesh() {
    Mesh m;
    std::uint32_t next = 0;
    for (const packed::CarFace& f : packed::car_faces(jesko_shape())) {
        const packed::SurfaceLook look = packed::car_surface_look(f.surface);
        const packed::PixelRect cell = cell_rect(surface_tile(f.surface));
        const glm::vec3 n = table_axes(f.face.normal);
        for (std::size_t i = 0; i < f.face.corners.size(); ++i) {
            const glm::vec3 p = table_axes(f.face.corners[i]);
            // Each corner takes 18 floats: position, normal, uv, colour, three material numbers,
            // tile centre and tile size. The order of these writes is the layout of the stream.
            for (float v : {p.x, p.y, p.z, n.x, n.y, n.z}) m.vertices.f32(v);
            m.vertices.f32(packed::snap(f.uv[i].x, 4096.0f));
            m.vertices.f32(packed::snap(f.uv[i].y, 4096.0f));
            for (float v : {look.colour.r, look.colour.g, look.colour.b, look.roughness, look.metallic,
                            look.reflectance}) {
                m.vertices.f32(v);
            }
            // The middle of the cell names the tile.
            m.vertices.f32(static_cast<float>(cell.x0 + cell_width / 2) / atlas_side);
            m.vertices.f32(static_cast<float>(cell.y0 + cell_height / 2) / atlas_side);
            // Untextured surfaces get a tile size of zero, though they still carry a tile centre.
            m.vertices.f32(look.textured ? static_cast<float>(tile_width) / atlas_side : 0.0f);
            m.vertices.f32(look.textured ? static_cast<float>(tile_height) / atlas_side : 0.0f);
        }
        // A quad adds two triangles, next + (0, 1, 2) and next + (0, 2, 3), with indices counting
        // through the whole mesh.
        for (unsigned i : packed::fan_indices(f.face.corners.size())) m.triangles.u32(next + i);
        const std::size_t triangle_count = f.face.corners.size() - 2;
        // Body faces take body_material and wheels 0 to 3 take 1 to 4; the byte is repeated for
        // each triangle to stay parallel to the index stream.
        const std::uint8_t material = f.wheel < 0 ? body_material : static_cast<std::uint8_t>(f.wheel + 1);
        m.materials.insert(m.materials.end(), triangle_count, material);
        next += static_cast<std::uint32_t>(f.face.corners.size());
    }
    return m;
}

}  // namespace

packed::AssetContent jesko_vertex_art() {
    return {jesko_mesh().vertices.take(), {}};
}

packed::AssetContent jesko_triangle_art() {
    return {jesko_mesh().triangles.take(), {}};
}

packed::AssetContent jesko_material_art() {
    return {jesko_mesh().materials, {}};
}

packed::AssetContent jesko_atlas_art() {
    packed::Canvas atlas(atlas_side, atlas_side);
    const packed::CarPaint paint{{191, 204, 191, 255}, {24, 26, 30, 255}, {58, 60, 66, 255}};
    for (CarSurface s : {CarSurface::Paint, CarSurface::Trim, CarSurface::Tyre, CarSurface::Rim, CarSurface::Lamp}) {
        packed::paint_car_surface(atlas, cell_rect(surface_tile(s)), s, paint);
    }
    return {atlas.take(), {}};
}

}  // namespace dunevar::jesko
