/*
 * Gives karts their starting state, either as a new kart on the starting grid or by moving an
 * existing one to a chosen path node. Both take a direction from two path nodes, step sideways by
 * slot parity and then settle on the floor found there. A world with too few nodes for a grid uses
 * a floor point near the middle of its geometry instead. The path node stored in the kart must
 * match its position, as it is used as an index into the path.
 */
#include "kart/grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "kart/guided.hpp"
#include "kart/units.hpp"
#include "world/queries.hpp"

namespace dunevar::kart {

namespace {

// The horizontal direction from a to b, or (0, -1) in x, z when it has none.
glm::vec2 flat_direction(glm::vec3 a, glm::vec3 b) {
    const glm::vec2 d{b.x - a.x, b.z - a.z};
    const float inv = 1.0f / glm::length(d);
    // Coinciding points would otherwise divide by zero and spread invalid numbers into position
    // and yaw.
    if (!std::isfinite(inv) || !(inv > 0.0f)) return {0.0f, -1.0f};
    return d * inv;
}

// The floor point nearest the middle of the geometry, for worlds without a
// usable path (battle arenas, free driving).
glm::vec3 arena_centre(const world::CollisionWorld& world) {
    if (world.triangles.empty()) return glm::vec3{0.0f};
    // The limits start reversed so that the first corner replaces both.
    glm::vec3 lo{std::numeric_limits<float>::max()};
    glm::vec3 hi{std::numeric_limits<float>::lowest()};
    for (const world::CollisionTri& t : world.triangles) {
        for (const glm::vec3& p : {t.a, t.b, t.c}) {
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
    }
    const glm::vec3 centre = (lo + hi) / 2.0f;
    bool found = false;
    float best = 0.0f;
    glm::vec3 chosen = centre;
    for (const world::CollisionTri& t : world.triangles) {
        // Only nearly level floors qualify, so karts do not start on a slope. If there are none,
        // the middle of the bounding box is returned as it is.
        if (!t.floor || !(t.normal.y > 0.9f)) continue;
        const glm::vec3 c = (t.a + t.b + t.c) / 3.0f;
        const float dx = c.x - centre.x;
        const float dz = c.z - centre.z;
        const float d2 = dx * dx + dz * dz;
        if (!found || d2 < best) {
            found = true;
            best = d2;
            chosen = c;
        }
    }
    return chosen;
}

}  // namespace

RaceKart new_grid_kart(const world::CollisionWorld& world, std::size_t slot) {
    const std::vector<glm::vec3>& nodes = world.nodes;
    const std::size_t n = nodes.size();
    glm::vec3 pos;
    float yaw;
    if (n >= 8) {
        const float side = slot % 2 == 1 ? 1.0f : -1.0f;
        // Two karts share a row, and rows are 30 apart. Slots 0 and 1 stand 25 behind the first
        // node, slots 2 and 3 stand 55 behind, with odd slots on the positive side.
        const float back = static_cast<float>((slot / 2) * 30 + 25);
        // Aiming four nodes ahead evens out a kink in the first segment.
        const glm::vec2 f = flat_direction(nodes[0], nodes[4]);
        const glm::vec2 lateral = glm::vec2{-f.y, f.x} * (14.0f * side);
        pos = {nodes[0].x - back * f.x + lateral.x, nodes[0].y, nodes[0].z - back * f.y + lateral.y};
        const world::FloorHit hit = world::floor_below(world, pos.x, pos.z, nodes[0].y + 60.0f);
        if (hit.found()) pos.y = hit.height;
        yaw = heading_of(f.x, f.y);
    } else {
        // Without a path the karts line up along x, 16 apart, all with yaw 0.
        pos = arena_centre(world) + glm::vec3{16.0f * static_cast<float>(slot), 0.0f, 0.0f};
        const world::FloorHit hit = world::floor_below(world, pos.x, pos.z, pos.y + 60.0f);
        if (hit.found()) pos.y = hit.height;
        yaw = 0.0f;
    }

    RaceKart k;
    k.pos = pos;
    k.yaw = yaw;
    // The grid lies behind node 0, so the search is given half the path both ways instead of
    // assuming node 0.
    k.node = world::nearest_path_point_in_window(world, pos, 0, n / 2, n / 2);
    // Signed distance from the node along the frame's side vector; only read when the world has
    // frames, as the node list may be empty.
    if (has_guide_frames(world)) k.air_side = glm::dot(pos - nodes[k.node], world.frames[k.node].side);
    k.flight_altitude = grid_flight_altitude;
    k.flight_ground = pos.y;
    k.up = {0.0f, 1.0f, 0.0f};
    k.grounded = true;
    k.ground = Ground::Road;
    k.safe = network::SafeSpot{pos, yaw, 0};
    return k;
}

void place_kart_at_node(RaceKart& kart, const world::CollisionWorld& world, std::uint64_t start, std::size_t slot) {
    const std::vector<glm::vec3>& nodes = world.nodes;
    const std::uint64_t n = nodes.size();
    // Too short a path leaves the kart untouched.
    if (n < 4) return;
    // Each slot starts three nodes further back. Adding n before subtracting keeps the unsigned
    // value from wrapping: with n = 10, start 1 and slot 2 it is 1 + 10 - 6 = 5.
    const std::uint64_t node = (start % n + n - (3 * static_cast<std::uint64_t>(slot)) % n) % n;
    const glm::vec2 d = flat_direction(nodes[node], nodes[(node + 3) % n]);
    const float offset = slot % 2 == 1 ? 12.0f : -12.0f;
    const glm::vec3 at = nodes[node];
    kart.pos = {at.x - offset * d.y, at.y, at.z + offset * d.x};
    const world::FloorHit hit = world::floor_below(world, kart.pos.x, kart.pos.z, at.y + 40.0f);
    // Without a floor the kart stays at node height and keeps its old up, ground and tag.
    if (hit.found()) {
        kart.pos.y = hit.height;
        kart.up = hit.normal;
        kart.ground = ground_of(hit.ground);
        kart.tag = hit.tag;
    }
    kart.yaw = heading_of(d.x, d.y);
    kart.node = node;
    kart.best_node = node;
    kart.best_time = 0.0f;
    kart.safe = network::SafeSpot{kart.pos, kart.yaw, node};
    // Sets one low bit for each full quarter of the path before the node, as if they had been
    // driven. Node 60 of 100 gives 240 / 100 = 2, so the value is 3.
    kart.checks = static_cast<std::uint8_t>((1u << std::min<std::uint64_t>(4 * node / n, 3)) - 1u);
}

}  // namespace dunevar::kart
