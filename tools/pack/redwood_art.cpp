/*
 * Generates the trees' vertex stream and their two pictures from fixed formulas and the numbers of
 * unit(). redwood_tree_art draws a TreeShape for each tree, builds trunk and crown as plain
 * triangle lists and writes them one after the other, noting in a table where each piece lies. The
 * bark picture is made for the coordinates of build_trunk, the foliage picture for those of
 * build_crown, which lays it over each slice from above. Both pictures are square, four bytes a
 * pixel, written through put_pixel.
 */
#include "tools/pack/redwood_art.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "redwoods/redwood_layout.hpp"
#include "tools/pack/art_kit.hpp"

namespace dunevar::redwoods {

namespace {

using packed::channel;
using packed::snap;
using packed::unit;

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

struct Vertex {
    glm::vec3 position{0.0f};
    glm::vec2 uv{0.0f};
    glm::vec4 colour{1.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
};

// Snapping to coarse grids hides the small differences between math libraries in sin, cos and pow,
// so that builds agree. The twelve floats go out as position, uv, colour, normal.
void write_vertex(packed::LeWriter& w, const Vertex& v) {
    for (int i = 0; i < 3; ++i) w.f32(snap(v.position[i], 256.0f));
    for (int i = 0; i < 2; ++i) w.f32(snap(v.uv[i], 4096.0f));
    for (int i = 0; i < 4; ++i) w.f32(snap(v.colour[i], 256.0f));
    for (int i = 0; i < 3; ++i) w.f32(snap(v.normal[i], 1024.0f));
}

struct TreeShape {
    float base_radius;   // trunk radius at the ground, before the flare
    float top_radius;    // trunk radius at its top
    float crown_base;    // height where the lowest foliage slice hangs
    float crown_radius;  // radius of the lowest slice
    int slices;
    float twist;         // turn of the whole tree about its axis, radians
};

// Every measure passes a number of its own as the second argument of unit(), so no measure is tied
// to another; build_crown goes on from 10 and 40. Slices are 7, 8 or 9: trees 0, 1, 2 and 3 get 7,
// 8, 9 and 7.
TreeShape tree_shape(std::uint32_t k) {
    return TreeShape{
        7.0f + 3.5f * unit(k, 0),
        1.5f + 1.0f * unit(k, 1),
        50.0f + 35.0f * unit(k, 2),
        30.0f + 16.0f * unit(k, 3),
        7 + static_cast<int>(k % 3),
        two_pi * unit(k, 4),
    };
}

// The trunk: a tapering column of `sides` faces in `rings` rows, flared at
// the foot; the bark wraps around it once.
void build_trunk(const TreeShape& shape, std::vector<Vertex>& out) {
    constexpr int sides = 10;
    constexpr int rings = 6;
    constexpr float top = 196.0f;
    auto ring_vertex = [&](int r, int s) {
        const float t = static_cast<float>(r) / rings;
        // The flare adds half the base radius at the ground and dies off fast: a base radius of 8
        // gives 4 extra at t = 0 but only 0.125 at t = 0.5.
        const float flare = shape.base_radius * 0.5f * std::pow(1.0f - t, 5.0f);
        const float radius = shape.base_radius + (shape.top_radius - shape.base_radius) * t + flare;
        const float angle = shape.twist + two_pi * static_cast<float>(s) / sides;
        const float c = std::cos(angle), sn = std::sin(angle);
        const float shade = 0.78f + 0.22f * t;
        Vertex v;
        v.position = glm::vec3{radius * c, top * t, radius * sn};
        v.uv = glm::vec2{static_cast<float>(s) / sides, 1.0f - t};
        v.colour = glm::vec4{shade, shade, shade, 1.0f};
        // The upward tilt comes from the straight taper alone and leaves out the flare. Normals
        // point away from the axis at each corner, so the column shades as if round.
        v.normal = glm::normalize(glm::vec3{c, (shape.base_radius - shape.top_radius) / top, sn});
        return v;
    };
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < sides; ++s) {
            // s + 1 is not wrapped: the last face must end at u = 1, as going back to 0 would
            // squeeze the whole picture backwards into it.
            const Vertex a = ring_vertex(r, s), b = ring_vertex(r, s + 1);
            const Vertex c = ring_vertex(r + 1, s + 1), d = ring_vertex(r + 1, s);
            // Counter-clockwise seen from outside.
            for (const Vertex& v : {a, d, c, a, c, b}) out.push_back(v);
        }
    }
}

// One triangle of the crown, turned to face up, with its face normal.
void crown_triangle(std::vector<Vertex>& out, Vertex a, Vertex b, Vertex c) {
    glm::vec3 n = glm::cross(b.position - a.position, c.position - a.position);
    if (n.y < 0.0f) {
        std::swap(b, c);
        n = -n;
    }
    const float len = glm::length(n);
    n = len > 0.0f ? n / len : glm::vec3{0.0f, 1.0f, 0.0f};
    for (Vertex* v : {&a, &b, &c}) {
        v->normal = n;
        out.push_back(*v);
    }
}

// The crown: slices hanging like shallow umbrellas, widest at the bottom,
// each overlapping the next; the top slice's tip is the tree's top. The
// foliage picture is mapped onto each slice from above.
void build_crown(std::uint32_t k, const TreeShape& shape, std::vector<Vertex>& out) {
    constexpr int sectors = 12;
    const float span = tree_height - shape.crown_base;
    const int n = shape.slices;
    for (int j = 0; j < n; ++j) {
        const float f = static_cast<float>(j + 1) / static_cast<float>(n);
        // The apexes rise in equal steps and each slice is 1.9 steps deep. With a span of 70 and 7
        // slices the step is 10 and the depth 19, so a slice reaches 9 below the apex beneath it,
        // and the lowest rim hangs 9 below crown_base.
        const float apex_y = shape.crown_base + span * f;
        const float depth = 1.9f * span / static_cast<float>(n);
        const float radius = shape.crown_radius * (1.0f - 0.78f * static_cast<float>(j) / static_cast<float>(n)) *
                             (0.9f + 0.2f * unit(k, 10 + static_cast<std::uint32_t>(j)));
        const float turn = two_pi * unit(k, 40 + static_cast<std::uint32_t>(j));
        const float shade = 0.72f + 0.28f * static_cast<float>(j) / static_cast<float>(n - 1);
        auto at = [&](float share, float y, int s) {
            const float angle = turn + two_pi * static_cast<float>(s) / sectors;
            const float x = share * radius * std::cos(angle);
            const float z = share * radius * std::sin(angle);
            const float dim = 1.0f - 0.12f * share;
            Vertex v;
            v.position = glm::vec3{x, y, z};
            // The coordinates follow x and z, so `turn` moves only the corners and the picture
            // keeps its direction. Rim corners lie 0.98 of the way from the centre to the
            // picture's edge, beyond the 0.97 where the foliage picture stops.
            v.uv = glm::vec2{0.5f + 0.49f * x / radius, 0.5f + 0.49f * z / radius};
            v.colour = glm::vec4{shade * dim, shade * dim, shade * dim, 1.0f};
            return v;
        };
        Vertex apex;
        apex.position = glm::vec3{0.0f, apex_y, 0.0f};
        apex.uv = glm::vec2{0.5f, 0.5f};
        apex.colour = glm::vec4{shade, shade, shade, 1.0f};
        const float mid_y = apex_y - 0.35f * depth;
        const float rim_y = apex_y - depth;
        for (int s = 0; s < sectors; ++s) {
            const Vertex m0 = at(0.55f, mid_y, s), m1 = at(0.55f, mid_y, s + 1);
            const Vertex r0 = at(1.0f, rim_y, s), r1 = at(1.0f, rim_y, s + 1);
            crown_triangle(out, apex, m0, m1);
            crown_triangle(out, m0, r0, r1);
            crown_triangle(out, m0, r1, m1);
        }
    }
}

// Smooth value noise over integer cells that repeats every `period` cells.
float periodic_noise(float x, std::uint32_t period, std::uint32_t seed) {
    const float cell = std::floor(x);
    const float t = x - cell;
    const auto i = static_cast<std::int64_t>(cell);
    const auto p = static_cast<std::int64_t>(period);
    // The first % keeps the sign of a negative cell, so p is added before the second: cell -1 with
    // a period of 32 becomes 31.
    const auto i0 = static_cast<std::uint32_t>(((i % p) + p) % p);
    const auto i1 = static_cast<std::uint32_t>((i0 + 1) % period);
    const float s = t * t * (3.0f - 2.0f * t);
    return unit(seed, i0) + (unit(seed, i1) - unit(seed, i0)) * s;
}

void put_pixel(std::vector<std::uint8_t>& pixels, std::uint32_t x, std::uint32_t y, glm::vec3 rgb,
               std::uint8_t alpha) {
    const std::size_t at = (std::size_t{y} * tree_texture_side + x) * 4;
    pixels[at + 0] = channel(rgb.r);
    pixels[at + 1] = channel(rgb.g);
    pixels[at + 2] = channel(rgb.b);
    pixels[at + 3] = alpha;
}

}  // namespace

packed::AssetContent redwood_tree_art() {
    packed::LeWriter w;
    std::vector<std::uint64_t> table;
    std::uint64_t first = 0;
    for (std::uint32_t k = 0; k < tree_count; ++k) {
        const TreeShape shape = tree_shape(k);
        std::vector<Vertex> trunk, crown;
        build_trunk(shape, trunk);
        build_crown(k, shape, crown);
        for (const std::vector<Vertex>* piece : {&trunk, &crown}) {
            for (const Vertex& v : *piece) write_vertex(w, v);
            // Two pairs per tree, trunk then crown, each a first vertex and a count, in vertices
            // rather than bytes. Tree 0 has a trunk of 10 x 6 x 6 = 360 vertices and a crown of 7
            // x 12 x 9 = 756, so tree 1 starts at 1116.
            table.push_back(first);
            table.push_back(piece->size());
            first += piece->size();
        }
    }
    return {w.take(), std::move(table)};
}

// Reddish bark in furrows that run down the trunk and wander a little, with
// fine fibres; the brightness takes a few steps only.
packed::AssetContent redwood_bark_art() {
    std::vector<std::uint8_t> pixels(tree_texture_bytes);
    for (std::uint32_t y = 0; y < tree_texture_side; ++y) {
        const float wander = 10.0f * periodic_noise(static_cast<float>(y) / 48.0f, 11, 7);
        for (std::uint32_t x = 0; x < tree_texture_side; ++x) {
            const float xs = static_cast<float>(x) + wander;
            const float ridge = periodic_noise(xs / 16.0f, 32, 3);
            // Whole numbers of xs / 2 and y / 6 make each fibre two pixels wide and six tall.
            const float fibre = unit(static_cast<std::uint32_t>(xs * 0.5f), y / 6) - 0.5f;
            float b = 0.32f + 0.68f * std::sqrt(ridge) + 0.1f * fibre;
            // Twenty steps between 0 and 1: a ridge of 0.25 with no fibre gives 0.32 + 0.34 =
            // 0.66, which rounds to 0.65.
            b = std::round(std::clamp(b, 0.0f, 1.0f) * 20.0f) / 20.0f;
            put_pixel(pixels, x, y, glm::vec3{158.0f, 82.0f, 54.0f} * b, 255);
        }
    }
    return {std::move(pixels), {}};
}

// A disc of branches seen from above: needled sprays from the centre, the
// gaps between them transparent.
packed::AssetContent redwood_foliage_art() {
    constexpr int branches = 12;
    std::array<float, branches> axis{};
    for (int b = 0; b < branches; ++b) {
        axis[b] = two_pi * (static_cast<float>(b) + 0.35f * unit(99, static_cast<std::uint32_t>(b))) / branches;
    }
    // Transparent pixels still hold a dark green, so that filtering across a leaf's edge does not
    // pull in black.
    const glm::vec3 gap_colour{34.0f, 62.0f, 30.0f};
    std::vector<std::uint8_t> pixels(tree_texture_bytes);
    const float half = static_cast<float>(tree_texture_side) / 2.0f;
    for (std::uint32_t y = 0; y < tree_texture_side; ++y) {
        for (std::uint32_t x = 0; x < tree_texture_side; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f) / half - 1.0f;
            const float dz = (static_cast<float>(y) + 0.5f) / half - 1.0f;
            const float r = std::sqrt(dx * dx + dz * dz);
            const float angle = std::atan2(dz, dx);
            // Distance to the nearest branch axis, the branches curving as they go out.
            float across = 1e9f;
            int nearest = 0;
            for (int b = 0; b < branches; ++b) {
                float d = angle - (axis[b] + 0.3f * r);
                // The difference of two angles may leave the half turn either side of zero; this
                // brings it back, so 6.2 becomes about -0.083 and the branch counts as near.
                d = std::remainder(d, two_pi);
                const float dist = std::fabs(d) * r;
                if (dist < across) {
                    across = dist;
                    nearest = b;
                }
            }
            const float width = 0.24f * (1.0f - 0.55f * r);
            // needle swings between 0 and 0.5, about 38 times from centre to edge, which moves
            // reach between the full width and 0.45 of it. The branch's own offset keeps
            // neighbours out of step.
            const float needle = std::fabs(std::remainder(r * 38.0f + unit(5, static_cast<std::uint32_t>(nearest)), 1.0f));
            const float reach = width * (0.45f + 0.55f * (1.0f - 2.0f * needle));
            const bool leaf = r < 0.97f && (r < 0.16f || across < reach);
            if (!leaf) {
                put_pixel(pixels, x, y, gap_colour, 0);
                continue;
            }
            // Full brightness on the branch axis falls to 0.62 at the tips of the needles.
            float shade = 0.62f + 0.38f * (1.0f - std::min(across / std::max(reach, 1e-3f), 1.0f));
            shade *= 1.0f - 0.25f * r;
            shade = std::round(shade * 16.0f) / 16.0f;
            put_pixel(pixels, x, y, glm::vec3{52.0f, 110.0f, 44.0f} * shade, 255);
        }
    }
    return {std::move(pixels), {}};
}

}  // namespace dunevar::redwoods
