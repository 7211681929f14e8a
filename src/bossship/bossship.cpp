/*
 * Assembles one vehicle model from many turned and scaled copies of another model's hull, a core
 * made of rings, and small spikes. The placements drive both the hull copies and the spikes beside
 * them, so changing one moves both. Copies are merged into one part per tint and source part; the
 * core and spikes get flat normals once their triangles are complete. The finished parts are then
 * measured and shifted together, so that step has to come after all geometry is added.
 */
#include "bossship/bossship.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "arwing/arwing.hpp"

namespace dunevar::bossship {

namespace {

constexpr glm::vec3 up{0.0f, 1.0f, 0.0f};

// An untextured part of the core or the spikes.
world::ModelPart plain_part(float roughness, float metallic, glm::vec3 emissive) {
    world::ModelPart part;
    part.roughness = roughness;
    part.metallic = metallic;
    part.reflectance = 0.5f;
    part.emissive = emissive;
    return part;
}

// A triangle of three vertices of its own, for the core and the spikes.
void add_triangle(world::ModelPart& part, glm::vec4 colour, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    // Corners are never shared, so the vertices stay in groups of three in index order, which
    // face_normals relies on.
    for (const glm::vec3& p : {a, b, c}) {
        part.indices.push_back(static_cast<std::uint32_t>(part.vertices.size()));
        world::ModelVertex v;
        v.color = colour;
        v.uv = glm::vec2{0.0f};
        v.position = p;
        part.vertices.push_back(v);
    }
}

// Corner k of ring j. Rings run from j = 0 at z = -1 to j = 12 at z = 1, and corners go round in
// 45 degree steps starting at 22.5. Ring 6 is the widest, with z = 0, x radius 0.6 and y radius
// 0.28.
glm::vec3 ring_point(int j, int k) {
    const float z = static_cast<float>(j) / 6.0f - 1.0f;
    // The radius comes from a clamped z, so the end rings keep r at about 0.2 instead of shrinking
    // to a point. The returned z is not clamped.
    const float c = std::clamp(z, -0.98f, 0.98f);
    const float r = std::sqrt(std::max(1.0f - c * c, 0.0f));
    // Narrows the front half alone: the factor falls from 1 at z = 0 to about 0.56 at the front
    // ring.
    const float x = 0.6f * r * (1.0f - 0.45f * std::max(c, 0.0f));
    const float y = 0.28f * r;
    const float q = (22.5f + 45.0f * static_cast<float>(k)) * std::numbers::pi_v<float> / 180.0f;
    return {x * std::cos(q), y * std::sin(q), z};
}

// Joins 13 rings by 12 bands of eight quads, two triangles each, and closes both ends with a fan
// of eight: 192 + 16 = 208 triangles.
void add_core(world::ModelPart& part, glm::vec4 colour) {
    for (int j = 0; j < 12; ++j) {
        for (int k = 0; k < 8; ++k) {
            const int next = (k + 1) % 8;
            add_triangle(part, colour, ring_point(j, k), ring_point(j, next), ring_point(j + 1, next));
            add_triangle(part, colour, ring_point(j, k), ring_point(j + 1, next), ring_point(j + 1, k));
        }
    }
    for (int k = 0; k < 8; ++k) {
        add_triangle(part, colour, ring_point(12, k), ring_point(12, (k + 1) % 8), {0.0f, 0.0f, 1.3f});
    }
    // The ring corners are swapped compared with the front fan. This end faces the other way, and
    // face_normals takes its direction from the corner order.
    for (int k = 0; k < 8; ++k) {
        add_triangle(part, colour, ring_point(0, (k + 1) % 8), ring_point(0, k), {0.0f, 0.0f, -1.1f});
    }
}

// A pyramid on a square base: the corners lie half_width from p along a and b, and the tip lies
// length away along d. Four triangles make the sides and two the base. d may have any length but
// zero.
void add_spike(world::ModelPart& part, glm::vec4 colour, glm::vec3 p, glm::vec3 d, float length, float half_width) {
    d = glm::normalize(d);
    const glm::vec3 side = glm::cross(d, up);
    // A vertical d has a zero cross product with up, which cannot be normalised, so the x axis is
    // used instead. add_spikes passes such directions.
    const glm::vec3 a = side.x == 0.0f && side.y == 0.0f && side.z == 0.0f ? glm::vec3{1.0f, 0.0f, 0.0f}
                                                                           : glm::normalize(side);
    const glm::vec3 b = glm::cross(a, d);
    const glm::vec3 c1 = p + half_width * a, c2 = p + half_width * b;
    const glm::vec3 c3 = p - half_width * a, c4 = p - half_width * b;
    const glm::vec3 tip = p + length * d;
    add_triangle(part, colour, c1, c2, tip);
    add_triangle(part, colour, c2, c3, tip);
    add_triangle(part, colour, c3, c4, tip);
    add_triangle(part, colour, c4, c1, tip);
    add_triangle(part, colour, c1, c3, c2);
    add_triangle(part, colour, c1, c4, c3);
}

void add_spikes(world::ModelPart& part, glm::vec4 colour, const std::vector<HullPlacement>& placements) {
    const glm::vec3 four[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    const glm::vec3 six[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const HullPlacement& h : placements) {
        // A quarter of the hull's length behind its centre. The four spikes follow the model's x
        // and y axes rather than the hull's, so turning a hull moves its spikes without turning
        // them.
        const glm::vec3 at = h.base - 0.25f * h.scale * glm::normalize(h.direction);
        for (const glm::vec3& d : four) add_spike(part, colour, at, d, 0.07f, 0.04f);
    }
    // Two clusters of larger spikes on the centre line, the second near the tail. With 32
    // placements the total is 32 * 4 + 12 = 140 spikes.
    for (const glm::vec3& d : six) add_spike(part, colour, {0.0f, -0.18f, 0.5f}, d, 0.17f, 0.102f);
    for (const glm::vec3& d : six) add_spike(part, colour, {0.0f, 0.0f, -1.05f}, d, 0.15f, 0.09f);
}

// One normal per triangle at all three corners; none for a triangle of no area.
void face_normals(world::ModelPart& part) {
    // Discards earlier normals and sizes the list to the vertices, so this must run after the last
    // triangle is added.
    part.normals.assign(part.vertices.size(), glm::vec3{0.0f});
    for (std::size_t t = 0; t + 2 < part.vertices.size(); t += 3) {
        const glm::vec3 a = part.vertices[t].position;
        const glm::vec3 n = glm::cross(part.vertices[t + 1].position - a, part.vertices[t + 2].position - a);
        const float len = glm::length(n);
        const glm::vec3 unit = len > 0.0f && std::isfinite(len) ? n / len : glm::vec3{0.0f};
        for (std::size_t i = 0; i < 3; ++i) part.normals[t + i] = unit;
    }
}

// Appends one copy of a hull part. Each vertex is centred, scaled by k to a hull of length one and
// by h.scale to its final length, then turned and moved to h.base. Normals are only turned, since
// the scale is equal on all axes.
void add_hull(world::ModelPart& out, const world::ModelPart& hull, const HullPlacement& h, glm::vec3 centre, float k) {
    const HullAxes frame = hull_axes(h);
    // Taken before the copy's vertices go in: if out already holds 200, the hull's index 5 becomes
    // 205.
    const auto first = static_cast<std::uint32_t>(out.vertices.size());
    const std::size_t count = std::min(hull.vertices.size(), hull.normals.size());
    for (std::size_t i = 0; i < count; ++i) {
        const glm::vec3 l = (hull.vertices[i].position - centre) * k * h.scale;
        const glm::vec3& n = hull.normals[i];
        world::ModelVertex v;
        v.position = h.base + l.x * frame.a + l.y * frame.b + l.z * frame.f;
        v.uv = hull.vertices[i].uv;
        v.color = glm::vec4{h.tint, 1.0f};
        out.vertices.push_back(v);
        out.normals.push_back(n.x * frame.a + n.y * frame.b + n.z * frame.f);
    }
    for (std::uint32_t index : hull.indices) out.indices.push_back(first + index);
}

// The picture in grey, written once into a texture of its own.
world::ModelTexture grey_texture(const world::ModelTexture& from) {
    world::ModelTexture t{std::vector<std::uint8_t>(from.pixels.size()), from.width, from.height};
    const std::uint8_t* p = from.pixels.data();
    std::uint8_t* o = t.pixels.data();
    std::size_t i = 0;
    for (; i + 3 < from.pixels.size(); i += 4) {
        // The weights add up to 256, so white stays 255 and the result fits a byte. Pure red 255
        // becomes 54 * 255 / 256 = 53.
        const unsigned luma = (54u * p[i] + 183u * p[i + 1] + 19u * p[i + 2]) / 256u;
        o[i] = o[i + 1] = o[i + 2] = static_cast<std::uint8_t>(luma);
        o[i + 3] = p[i + 3];
    }
    for (; i < from.pixels.size(); ++i) o[i] = p[i];
    return t;
}

}  // namespace

// The axes form a rotation without mirroring: a nose along +z with no roll leaves x, y and z as
// they are. A positive roll turns a from s towards u. A vertical direction would leave s with
// nothing to normalise.
HullAxes hull_axes(const HullPlacement& p) {
    const glm::vec3 f = glm::normalize(p.direction);
    // Across: up crossed with the nose, (f.z, 0, -f.x) normalised.
    const glm::vec3 s = glm::normalize(glm::vec3{f.z, 0.0f, -f.x});
    const glm::vec3 u = glm::cross(f, s);
    const float c = std::cos(p.roll);
    const float n = std::sin(p.roll);
    return {c * s + n * u, c * u - n * s, f};
}

// Two hulls on the centre line, six rows of four, then six single ones: 2 + 24 + 6 = 32, of which
// 20 are grey and 12 red.
std::vector<HullPlacement> hull_placements() {
    std::vector<HullPlacement> out;
    out.push_back({{0.0f, 0.42f, 0.25f}, {0.0f, 0.0f, 1.0f}, 0.0f, 1.25f, grey_tint});
    out.push_back({{0.0f, 0.3f, -0.45f}, {0.0f, 0.15f, 1.0f}, 0.0f, 1.0f, red_tint});
    for (int n = 0; n < 6; ++n) {
        const float nf = static_cast<float>(n);
        const float t = 0.75f - 0.3f * nf;
        // The core's half width at z = t, by the same curve as ring_point, plus a gap of 0.25 that
        // grows by 0.06 per row. Row 0 has t = 0.75 and gives 0.6625 * 0.661 * 0.6 + 0.25, about
        // 0.51.
        const float c = 0.06f * nf + (1.0f - 0.45f * std::max(t, 0.0f)) * std::sqrt(std::max(1.0f - t * t, 0.0f)) * 0.6f +
                        0.25f;
        const float b = t - 0.2f;
        // Later rows sweep further back, from -0.35 in row 0 to -0.95 in row 5.
        const float d = -0.12f * nf - 0.35f;
        const float a = 0.08f * nf + 0.7f;
        // Rows 1 and 4 have red low hulls, rows 0 and 3 red high ones, and rows 2 and 5 are all
        // grey.
        const glm::vec3 low = n % 3 == 1 ? red_tint : grey_tint;
        const glm::vec3 high = n % 3 == 0 ? red_tint : grey_tint;
        out.push_back({{c, -0.05f, b}, {1.0f, -0.1f, d}, 0.35f, a, low});
        // The opposite side negates the x of base and direction and also the roll; all three must
        // change together to keep the pair symmetric.
        out.push_back({{-c, -0.05f, b}, {-1.0f, -0.1f, d}, -0.35f, a, low});
        out.push_back({{c, 0.12f, b}, {1.0f, 0.1f, d}, 0.85f, a, high});
        out.push_back({{-c, 0.12f, b}, {-1.0f, 0.1f, d}, -0.85f, a, high});
    }
    out.push_back({{0.18f, 0.55f, -0.2f}, {0.18f, 1.0f, -0.6f}, 0.54f, 0.75f, red_tint});
    out.push_back({{-0.18f, 0.55f, -0.2f}, {-0.18f, 1.0f, -0.6f}, -0.54f, 0.75f, grey_tint});
    out.push_back({{0.0f, 0.6f, -0.75f}, {0.0f, 0.8f, -0.6f}, 0.0f, 0.75f, red_tint});
    out.push_back({{0.22f, -0.2f, 0.0f}, {0.22f, -1.0f, -0.6f}, 0.66f, 0.75f, grey_tint});
    out.push_back({{-0.22f, -0.2f, 0.0f}, {-0.22f, -1.0f, -0.6f}, -0.66f, 0.75f, red_tint});
    out.push_back({{0.0f, -0.22f, -0.6f}, {0.0f, -0.8f, -0.6f}, 0.0f, 0.75f, grey_tint});
    return out;
}

world::VehicleModel build_bossship_model(const world::VehicleModel& arwing) {
    glm::vec3 lo{std::numeric_limits<float>::max()}, hi{std::numeric_limits<float>::lowest()};
    for (const world::ModelPart& part : arwing.parts) {
        for (const world::ModelVertex& v : part.vertices) {
            lo = glm::min(lo, v.position);
            hi = glm::max(hi, v.position);
        }
    }
    // The middle of the bounds over all parts, so that the parts of one hull stay aligned and turn
    // about a common point.
    const glm::vec3 centre = (lo + hi) * 0.5f;
    const float k = 1.0f / arwing.size;
    const std::vector<HullPlacement> placements = hull_placements();

    world::VehicleModel ship;
    // Grey comes first, which fixes the part order. Merging by tint turns a two-part Arwing into
    // four parts instead of 64.
    for (const glm::vec3& tint : {grey_tint, red_tint}) {
        const auto copies = static_cast<std::size_t>(
            std::count_if(placements.begin(), placements.end(), [&](const HullPlacement& h) { return h.tint == tint; }));
        for (const world::ModelPart& hull : arwing.parts) {
            world::ModelPart part;
            // The index stays valid because the textures are copied below in the same order.
            part.texture = hull.texture;
            part.roughness = 0.35f;
            part.metallic = 0.6f;
            part.reflectance = 0.5f;
            // Sized once: growing these lists copy by copy would write several
            // times their final size into fresh memory.
            const std::size_t vertices = std::min(hull.vertices.size(), hull.normals.size());
            part.vertices.reserve(copies * vertices);
            part.normals.reserve(copies * vertices);
            part.indices.reserve(copies * hull.indices.size());
            for (const HullPlacement& h : placements) {
                // Exact comparison works because the placements use the two constants themselves.
                // A hull with a third tint would be left out.
                if (h.tint == tint) add_hull(part, hull, h, centre, k);
            }
            ship.parts.push_back(std::move(part));
        }
    }
    world::ModelPart core = plain_part(0.35f, 0.85f, glm::vec3{0.0f});
    add_core(core, {0.03f, 0.028f, 0.03f, 1.0f});
    face_normals(core);
    world::ModelPart spikes = plain_part(0.5f, 0.0f, {9.0f, 0.35f, 0.2f});
    add_spikes(spikes, {1.0f, 0.08f, 0.05f, 1.0f}, placements);
    face_normals(spikes);
    ship.parts.push_back(std::move(core));
    ship.parts.push_back(std::move(spikes));

    // Bounds cover the finished parts, spikes included, and must be complete before any vertex
    // moves.
    float min_y = std::numeric_limits<float>::max();
    float min_z = std::numeric_limits<float>::max();
    float max_z = std::numeric_limits<float>::lowest();
    for (const world::ModelPart& part : ship.parts) {
        for (const world::ModelVertex& v : part.vertices) {
            min_y = std::min(min_y, v.position.y);
            min_z = std::min(min_z, v.position.z);
            max_z = std::max(max_z, v.position.z);
        }
    }
    const float mid_z = (min_z + max_z) / 2.0f;
    for (world::ModelPart& part : ship.parts) {
        for (world::ModelVertex& v : part.vertices) {
            // Puts the lowest vertex at y = 0 and the middle of the length at z = 0. A plain shift
            // leaves normals and the length unchanged, so size can still use the old bounds.
            v.position.y -= min_y;
            v.position.z -= mid_z;
        }
    }
    ship.size = max_z - min_z;
    ship.textures.reserve(arwing.textures.size());
    for (const world::ModelTexture& t : arwing.textures) ship.textures.push_back(grey_texture(t));
    return ship;
}

world::CarEntry build_bossship_entry() {
    return bossship_entry(arwing::unpack_arwing_model());
}

world::CarEntry bossship_entry(const world::VehicleModel& arwing) {
    return world::make_car_entry("BOSSSHIP", "Evil Boss Ship", "Original (stacked Arwing hulls)",
                                 std::make_shared<const world::VehicleModel>(build_bossship_model(arwing)),
                                 {780.0f, 470.0f, 0.92f, 2.0f}, {0.8f, 0.05f, 0.05f}, true);
}

}  // namespace dunevar::bossship
