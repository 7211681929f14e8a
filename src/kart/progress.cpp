/*
 * Keeps a kart's place on the path up to date after it has moved, and turns that place into
 * respawns, laps and a finish. check_kart_stuck leads: it finds the kart's node, runs the lost and
 * no-progress clocks, then starts a respawn, wraps an open path or passes the move to advance_lap.
 * The kart itself carries the state from step to step, and the old node must be saved before the
 * new one is written, because advance_lap compares the two.
 */
#include "kart/progress.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "kart/trace.hpp"
#include "kart/units.hpp"
#include "world/queries.hpp"

namespace dunevar::kart {

namespace {

constexpr std::size_t kept_endless_lap_times = 8;

// The open-path wrap: a kart at the end of a point-to-point path with its
// lap done goes back to node 0, keeping its speed along the path.
void wrap_to_path_start(RaceKart& kart, const world::CollisionWorld& world, float clock) {
    const std::vector<glm::vec3>& nodes = world.nodes;
    // Paths of one or two nodes have no node 2: their last node gives the direction.
    const glm::vec3 toward = nodes[std::min<std::size_t>(2, nodes.size() - 1)];
    glm::vec3 d = toward - nodes[0];
    const float inv = 1.0f / glm::length(d);
    // A path of one node gives a zero vector and an infinite inverse, so the direction falls back
    // to +z.
    d = std::isfinite(inv) && inv > 0.0f ? d * inv : glm::vec3{0.0f, 0.0f, 1.0f};
    const float h = kart.flying ? kart.flight_altitude : 0.3f;
    kart.pos = nodes[0] + glm::vec3{-d.z, 0.0f, d.x} * kart.air_side + glm::vec3{0.0f, h, 0.0f};
    kart.yaw = heading_of(d.x, d.z);
    kart.vel = glm::length(kart.vel) * d;
    kart.up = {0.0f, 1.0f, 0.0f};
    // Progress restarts with the lap: a respawn aims at best_node + 2, which would otherwise still
    // lie near the end of the path.
    kart.best_node = 0;
    kart.best_time = clock;
    kart.safe = network::SafeSpot{nodes[0], kart.yaw, 0};
    kart.lost = 0.0f;
}

}  // namespace

void start_respawn(RaceKart& kart) {
    // A repeated call neither restarts the countdown nor counts a second respawn.
    if (kart.respawning > 0.0f) return;
    kart.respawning = respawn_time;
    kart.respawns += 1;
    kart.stuck = 0.0f;
}

void keep_nodes_on_path(RaceKart& kart, const world::CollisionWorld& world) {
    const std::size_t n = world.nodes.size();
    if (n == 0) return;
    if (kart.node >= n) kart.node = world::clamp_path_index(world, kart.node);
    if (kart.best_node >= n) kart.best_node = world::clamp_path_index(world, kart.best_node);
    if (kart.safe.node >= n) kart.safe.node = world::clamp_path_index(world, kart.safe.node);
}

void check_kart_stuck(RaceKart& kart, const world::CollisionWorld& world, float clock, float dt,
                      std::uint32_t lap_target, std::optional<std::size_t> nearest) {
    const std::size_t n = world.nodes.size();
    if (lap_target == no_laps || n == 0) return;
    keep_nodes_on_path(kart, world);

    glm::vec3 query = kart.pos;
    // In the air the height is taken from the current node, so a high jump does not distort which
    // node is nearest.
    if (!kart.grounded) query.y = world.nodes[kart.node].y;
    const std::uint64_t old = kart.node;
    kart.node = nearest ? *nearest
                        : world::nearest_path_point_in_window(world, query, old, lap_window_back, lap_window_ahead);
    const glm::vec3 at = world.nodes[kart.node];
    const float dx = kart.pos.x - at.x;
    const float dz = kart.pos.z - at.z;
    const float dist = std::sqrt(dx * dx + dz * dz);
    const float rise = at.y - kart.pos.y;

    // Lost: under the road (fallen through, in a pit beside it) or far from the path.
    if (kart.grounded && dist < 60.0f) {
        // The clock must run without a break, since one good step sets it to 0. A grounded kart 7
        // units below its node counts as lost when it is 9 units to the side, but not when it is
        // right beneath.
        kart.lost = rise > 12.0f || (dist > 8.0f && rise > 6.0f) ? kart.lost + dt : 0.0f;
    } else {
        kart.lost = dist > 150.0f ? kart.lost + dt : 0.0f;
    }

    // Steps forward around the ring, without unsigned wrap below 0. With n = 100 and best_node 98,
    // node 3 gives 5 and is progress; node 96 gives 98, past the n / 4 limit, so driving backwards
    // is not.
    const std::uint64_t ahead = (kart.node + n - kart.best_node) % n;
    if (ahead > 0 && ahead < n / 4) {
        kart.best_node = kart.node;
        kart.best_time = clock;
    }

    bool respawn;
    if (!kart.grounded && dist < 150.0f) {
        kart.best_time = clock;  // a jump near the path is progress
        respawn = kart.lost > 1.5f;
    } else {
        respawn = kart.lost > 1.5f || (kart.grounded && clock - kart.best_time > 6.0f);
    }
    if (respawn) {
        kart.lost = 0.0f;
        kart.best_time = clock;
        trace_lost(kart, dist);
        // Returning before advance_lap keeps this jump to a new node from being counted as driving
        // over the line.
        kart.node = (kart.best_node + 2) % n;
        start_respawn(kart);
        return;
    }

    // The last three nodes form the end zone; a path of one or two nodes is all end zone, and the
    // test avoids unsigned wrap.
    const std::size_t tail = n > 2 ? n - 3 : 0;
    if (world.point_to_point && kart.node >= tail) {
        if (kart.finished || kart.checks == 7) {
            // Node 0 after n - 1 makes advance_lap see a line crossing: for n = 40, 39 > 30 and 0
            // < 10. It must run before the wrap; for a finished kart it changes nothing.
            kart.node = 0;
            advance_lap(kart, n - 1, n, clock, lap_target);
            wrap_to_path_start(kart, world, clock);
            return;
        }
    } else if (kart.finished) {
        return;
    }
    advance_lap(kart, old, n, clock, lap_target);
}

void advance_lap(RaceKart& kart, std::uint64_t old_node, std::uint64_t node_count, float clock,
                 std::uint32_t lap_target) {
    if (lap_target == no_laps || kart.finished || node_count == 0) return;
    const std::uint64_t node = std::min(kart.node, node_count - 1);
    // For 40 nodes, node 25 gives 100 / 40 = 2, so bit is 2 and lower is 1: the second check is
    // set only if the first already is. Quarters 1 to 3 together make 7.
    const std::uint64_t quarter = 4 * node / node_count;
    if (quarter >= 1) {
        // Quarter q counts only after every earlier quarter of this lap.
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << (quarter - 1));
        const std::uint8_t lower = static_cast<std::uint8_t>(bit - 1);
        if ((kart.checks & lower) == lower) kart.checks = static_cast<std::uint8_t>(kart.checks | bit);
    }
    // Only a forward crossing counts: with 40 nodes, 35 to 2 ends a lap and 2 to 35 does not.
    if (old_node > 3 * node_count / 4 && node < node_count / 4 && kart.checks == 7) {
        kart.checks = 0;
        if (kart.lap != 0xFFFFFFFFu) kart.lap += 1;
        kart.lap_times.push_back(clock - kart.lap_start);
        kart.lap_start = clock;
        if (lap_target == endless_laps) {
            if (kart.lap_times.size() > kept_endless_lap_times) {
                kart.lap_times.erase(kart.lap_times.begin(),
                                     kart.lap_times.end() - static_cast<std::ptrdiff_t>(kept_endless_lap_times));
            }
        } else if (kart.lap >= lap_target) {
            kart.finished = true;
        }
    }
}

float race_progress(const RaceKart& kart, const world::CollisionWorld& world) {
    const std::size_t n = std::max<std::size_t>(world.nodes.size(), 1);
    float f = static_cast<float>(kart.node) / static_cast<float>(n);
    // On the grid behind the line, node 95 of 100 would read as 0.95 and lead the race; it becomes
    // -0.05 until the first check is set.
    if (f > 0.5f && kart.lap == 0 && kart.checks == 0) f = f - 1.0f;
    return static_cast<float>(kart.lap) + f;
}

}  // namespace dunevar::kart
