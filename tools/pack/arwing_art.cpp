#include "tools/pack/arwing_art.hpp"

#include <cmath>
#include <vector>

#include "arwing/arwing_layout.hpp"
#include "tools/pack/art_kit.hpp"
#include "tools/pack/mesh_art.hpp"

namespace dunevar::arwing {

namespace {

using packed::FlatFace;
using packed::PixelRect;
using packed::Rgba;

constexpr float half_length = arwing_size / 2.0f;

// Where a point lies along the hull: 0 at the nose, 1 at the tail.
float along(float z) {
    return (half_length - z) / arwing_size;
}

// The fuselage: eight-sided rings from the tail to the nose tip, closed at
// the tail by the exhaust plate. Seen from above it uses the left half of
// texture 0, from below the right half.
std::vector<FlatFace> fuselage() {
    struct Station {
        float z, half_width, top, bottom;
    };
    const Station stations[] = {
        {-0.44f, 0.10f, 0.06f, -0.05f}, {-0.30f, 0.12f, 0.10f, -0.07f}, {-0.05f, 0.12f, 0.15f, -0.07f},
        {0.15f, 0.09f, 0.11f, -0.06f},  {0.38f, 0.05f, 0.05f, -0.04f},  {half_length, 0.0f, 0.0f, 0.0f},
    };
    std::vector<std::vector<glm::vec3>> rings;
    for (const Station& s : stations) {
        const float w = s.half_width;
        rings.push_back({{0.0f, s.top, s.z},
                         {0.7f * w, 0.75f * s.top, s.z},
                         {w, 0.0f, s.z},
                         {0.7f * w, s.bottom, s.z},
                         {0.0f, s.bottom, s.z},
                         {-0.7f * w, s.bottom, s.z},
                         {-w, 0.0f, s.z},
                         {-0.7f * w, 0.75f * s.top, s.z}});
    }
    std::vector<FlatFace> faces = packed::loft(rings);
    faces.push_back(packed::flat_face(rings.front(), {0.0f, 0.0f, -1.0f}));
    return faces;
}

glm::vec2 fuselage_uv(const glm::vec3& p, const glm::vec3& n) {
    const float half = n.y >= 0.0f ? 0.25f : 0.75f;
    return {half + p.x / 0.52f, along(p.z)};
}

// The wings with their tip fins, the tail fin and the engines, as slabs.
std::vector<FlatFace> wings() {
    std::vector<FlatFace> faces;
    auto add = [&](const std::vector<glm::vec3>& outline, glm::vec3 depth) {
        for (FlatFace& f : packed::prism(outline, depth)) faces.push_back(std::move(f));
    };
    for (const float s : {-1.0f, 1.0f}) {
        add({{s * 0.10f, 0.0f, -0.02f}, {s * 0.56f, -0.10f, -0.30f}, {s * 0.56f, -0.10f, -0.42f},
             {s * 0.10f, 0.0f, -0.36f}},
            {0.0f, -0.03f, 0.0f});
        add({{s * 0.55f, -0.26f, -0.36f}, {s * 0.55f, 0.16f, -0.30f}, {s * 0.55f, 0.16f, -0.40f},
             {s * 0.55f, -0.26f, -0.46f}},
            {s * 0.02f, 0.0f, 0.0f});
        add({{s * 0.06f, -0.06f, -half_length}, {s * 0.16f, -0.06f, -half_length}, {s * 0.16f, -0.06f, -0.30f},
             {s * 0.06f, -0.06f, -0.30f}},
            {0.0f, 0.10f, 0.0f});
    }
    add({{-0.0075f, 0.06f, -0.30f}, {-0.0075f, 0.24f, -0.50f}, {-0.0075f, 0.24f, -0.54f}, {-0.0075f, 0.06f, -0.44f}},
        {0.015f, 0.0f, 0.0f});
    return faces;
}

// Upright faces use the lower half of texture 1 as seen from the side;
// the rest its upper half as seen from above.
glm::vec2 wing_uv(const glm::vec3& p, const glm::vec3& n) {
    if (std::fabs(n.x) > 0.7f) return {along(p.z), 0.5f + 0.5f * (0.3f - p.y) / 0.6f};
    return {0.5f + p.x / 1.2f, 0.5f * along(p.z)};
}

struct PartStreams {
    packed::LeWriter vertices;
    packed::LeWriter indices;
};

PartStreams part_streams(const std::vector<FlatFace>& faces, glm::vec2 (*uv_of)(const glm::vec3&, const glm::vec3&)) {
    PartStreams out;
    std::uint32_t next = 0;
    for (const FlatFace& f : faces) {
        for (const glm::vec3& p : f.corners) {
            const glm::vec2 uv = uv_of(p, f.normal);
            for (float v : {p.x, p.y, p.z, f.normal.x, f.normal.y, f.normal.z}) out.vertices.f32(v);
            out.vertices.f32(packed::snap(uv.x, 4096.0f));
            out.vertices.f32(packed::snap(uv.y, 4096.0f));
        }
        for (unsigned i : packed::fan_indices(f.corners.size())) out.indices.u32(next + i);
        next += static_cast<std::uint32_t>(f.corners.size());
    }
    return out;
}

// A rectangle of the texture in shares of its side.
PixelRect share(float u0, float v0, float u1, float v1) {
    auto px = [](float s) { return static_cast<std::uint32_t>(s * static_cast<float>(texture_side)); };
    return {px(u0), px(v0), px(u1), px(v1)};
}

constexpr Rgba blue_trim{40, 60, 200, 255};
constexpr Rgba dark{30, 40, 42, 255};

}  // namespace

packed::AssetContent arwing_part0_vertex_art() {
    return {part_streams(fuselage(), fuselage_uv).vertices.take(), {}};
}

packed::AssetContent arwing_part0_index_art() {
    return {part_streams(fuselage(), fuselage_uv).indices.take(), {}};
}

packed::AssetContent arwing_part1_vertex_art() {
    return {part_streams(wings(), wing_uv).vertices.take(), {}};
}

packed::AssetContent arwing_part1_index_art() {
    return {part_streams(wings(), wing_uv).indices.take(), {}};
}

// The fuselage: light grey on top with blue flanks and nose and a dark
// canopy; a darker belly with one blue stripe.
packed::AssetContent arwing_texture0_art() {
    packed::Canvas t(texture_side, texture_side);
    t.fill(share(0.0f, 0.0f, 0.5f, 1.0f), {205, 205, 210, 255});
    t.fill(share(0.0f, 0.0f, 0.06f, 1.0f), blue_trim);
    t.fill(share(0.44f, 0.0f, 0.5f, 1.0f), blue_trim);
    t.fill(share(0.0f, 0.0f, 0.5f, 0.1f), blue_trim);
    t.fill(share(0.14f, 0.40f, 0.36f, 0.63f), dark);
    t.fill(share(0.5f, 0.0f, 1.0f, 1.0f), {120, 122, 128, 255});
    t.fill(share(0.72f, 0.0f, 0.78f, 1.0f), blue_trim);
    return {t.take(), {}};
}

// The wings: light grey panels between darker panel lines, blue tips and
// leading edges, dark engines; the upright faces grey with a blue band.
packed::AssetContent arwing_texture1_art() {
    packed::Canvas t(texture_side, texture_side);
    t.fill(share(0.0f, 0.0f, 1.0f, 1.0f), {200, 200, 200, 255});
    const Rgba line{150, 150, 154, 255};
    for (std::uint32_t k = 0; k < texture_side / 2; k += 64) t.fill({0, k, texture_side, k + 2}, line);
    for (std::uint32_t k = 0; k < texture_side; k += 64) t.fill({k, 0, k + 2, texture_side / 2}, line);
    t.fill(share(0.0f, 0.0f, 0.1f, 0.5f), blue_trim);
    t.fill(share(0.9f, 0.0f, 1.0f, 0.5f), blue_trim);
    t.fill(share(0.1f, 0.255f, 0.9f, 0.285f), blue_trim);
    t.fill(share(0.36f, 0.36f, 0.64f, 0.5f), {40, 40, 44, 255});
    t.fill(share(0.0f, 0.55f, 1.0f, 0.62f), blue_trim);
    t.fill(share(0.0f, 0.9f, 1.0f, 1.0f), dark);
    return {t.take(), {}};
}

}  // namespace dunevar::arwing
