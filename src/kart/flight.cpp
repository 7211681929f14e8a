/*
 * Moves a flying kart by one sub-step without a physics car. The horizontal speed is worked out
 * first and pointed along the new heading, which gives a target point; the ground there and the
 * free room above it give the height. The move to that point is then swept against the walls, and
 * the velocity it leaves is where the next sub-step starts. The flight altitude and last known
 * ground are kept in the kart between sub-steps, so both change from their previous values.
 */
#include "kart/flight.hpp"

#include <cmath>

#include "kart/ground.hpp"
#include "kart/motion_math.hpp"
#include "kart/progress.hpp"
#include "kart/units.hpp"
#include "world/queries.hpp"

namespace dunevar::kart {

namespace {

constexpr float lowest_clearance = 14.0f;

}  // namespace

float driven_speed(float speed, float throttle, bool boosting, const Stats& stats, float dt) {
    // Coasting loses speed exponentially, about 11% in one second, whatever the size of dt.
    if (!(throttle > 0.0f || boosting)) return speed * std::exp(-0.12f * dt);
    const float cap = stats.top_speed * (boosting ? 1.45f : 1.0f);
    // When a boost ends at 145 with a top speed of 100, the speed falls by acceleration x dt per
    // call and stops at 100 instead of dropping there at once.
    if (speed > cap) return base::fmax_nan(cap, speed - stats.acceleration * dt);
    const float g = boosting ? 2.2f : 1.0f;
    // A boost counts as full throttle even when the throttle is released.
    const float push = base::fmax_nan(throttle, boosting ? 1.0f : 0.0f);
    return base::fmin_nan(cap, speed + g * stats.acceleration * push * dt);
}

void ease_flight_altitude(RaceKart& kart, float dive, float dt) {
    const float target = cruise_altitude - 30.0f * dive;
    // Brake and ledge share this one dive value. A full dive aims at 44 - 30 = 14, which equals
    // lowest_clearance.
    const float k = target >= kart.flight_altitude ? 6.0f : 24.0f;
    kart.flight_altitude = kart.flight_altitude + (target - kart.flight_altitude) * (1.0f - std::exp(-k * dt));
}

void step_flight(RaceKart& kart, const KartInput& input, const Stats& stats, const world::CollisionWorld& world,
                 float dt, float clock, std::uint32_t lap_target) {
    const float ledge = test_kart_ledge(kart, world);
    ease_flight_altitude(kart, clampf(base::fmax_nan(input.brake, ledge), 0.0f, 1.0f), dt);
    const float throttle = input.nitro ? 1.0f : input.throttle;

    kart.grounded = false;
    kart.drifting = false;
    kart.up = {0.0f, 1.0f, 0.0f};
    kart.nitro = input.nitro;
    count_down_motion_timers(kart, dt);
    kart.drift_angle = 0.0f;
    kart.wheelie = 0.0f;
    const bool boosting = kart.nitro || kart.boost > 0.0f;

    // A given yaw rate replaces the steering altogether; otherwise positive steer lowers the yaw.
    const float turn = input.yaw_rate ? *input.yaw_rate : -input.steer * stats.steering;
    kart.yaw = kart.yaw + dt * turn;

    // Only the length of the old horizontal velocity survives. It is re-aimed along the facing, so
    // a flying kart does not slip sideways in turns.
    const float s = driven_speed(std::sqrt(kart.vel.x * kart.vel.x + kart.vel.z * kart.vel.z), throttle, boosting,
                                 stats, dt);

    const glm::vec3 f = facing(kart.yaw);
    glm::vec3 v{s * f.x, 0.0f, s * f.z};
    // The pull shifts the position but stays out of v, so it does not build up as speed from step
    // to step.
    const glm::vec3 target{kart.pos.x + dt * (v.x + input.pull.x), kart.pos.y, kart.pos.z + dt * (v.z + input.pull.z)};

    // Ground under the target: the path height where the path is near, else the floor.
    float ground = kart.flight_ground;
    // If neither the path nor a floor is found, the previous ground height carries on, which keeps
    // the kart level over a gap.
    if (const auto proj = world::nearest_path_node(world, target, kart.node)) {
        ground = path_height_under(world, proj->node, target);
    } else {
        const world::FloorHit hit = world::floor_below(world, target.x, target.z, kart.flight_ground + 40.0f);
        if (hit.found()) ground = hit.height;
    }
    kart.flight_ground = ground;

    // Clearance: the highest height up to flight_altitude, 4 at a time, that no wall blocks.
    float clearance = lowest_clearance;
    // From altitude 44 the tries are 44, 40, down to 16, and the ninth, 12, is raised to 14. If
    // all are blocked the clearance stays at 14.
    for (int k = 0; k <= 8; ++k) {
        const float c = base::fmax_nan(kart.flight_altitude - 4.0f * static_cast<float>(k), lowest_clearance);
        if (!world::probe_walls(world, {target.x, ground + c, target.z}, 8.0f, 10.0f).found()) {
            clearance = c;
            break;
        }
    }
    const float hover = ground + clearance;
    float y = kart.pos.y + (hover - kart.pos.y) * (1.0f - std::exp(-12.0f * dt));
    if (clearance < kart.flight_altitude) y = base::fmin_nan(hover, y);  // under an obstacle: down at once

    const world::FloorHit floor = world::floor_below(world, target.x, target.z, ground + 40.0f);
    if (floor.found()) {
        // Applied after the obstacle drop, so the floor wins where the two conflict.
        y = base::fmax_nan(y, floor.height + 12.0f);
        kart.ground = ground_of(floor.ground);
        kart.tag = floor.tag;
    }

    // Swept move: walls only take the velocity part that points into them.
    const glm::vec3 start = kart.pos;
    const glm::vec3 move = glm::vec3{target.x, y, target.z} - start;
    // The move is tested in parts because a single test at its end could miss a wall in between.
    const std::uint32_t n = sweep_substeps(glm::length(move));
    const glm::vec3 part = move / static_cast<float>(n);
    glm::vec3 point = start;
    for (std::uint32_t k = 0; k < n; ++k) {
        point += part;
        // The second probe catches a wall that the push out of the first one moved the kart into.
        for (int probe = 0; probe < 2; ++probe) {
            const world::WallHit hit = world::probe_walls(world, point, 6.0f, 10.0f);
            if (!hit.found()) continue;
            point += hit.push;
            const glm::vec3 m = normalize_or(hit.push, glm::vec3{0.0f});
            const float vn = glm::dot(v, m);
            // Negative means v points into the wall. With v = (50, 0, 30) and m = (-1, 0, 0), vn
            // is -50 and v becomes (0, 0, 30), so the kart slides on.
            if (vn < 0.0f) {
                v = v - vn * m;
                kart.wall_hit = 0.15f;
                kart.wall_point = point - 6.0f * m;
            }
        }
    }
    kart.pos = point;
    // Vertical speed comes from the height really covered, while the horizontal part comes from v,
    // so wall pushes do not add to it.
    kart.vel = {v.x, (point.y - start.y) / base::fmax_nan(dt, 0.0001f), v.z};

    const float e = 1.0f - std::exp(-6.0f * dt);
    // The floor of 80 keeps a slow kart from pitching steeply on a small climb.
    const float pitch_target = clampf(std::atan2(kart.vel.y, base::fmax_nan(s, 80.0f)), -0.55f, 0.55f);
    float bank_target = clampf(base::fmin_nan(s / 180.0f, 1.0f) * turn * 0.16f, -0.65f, 0.65f);
    if (input.yaw_rate && std::fabs(input.steer) > 0.05f) bank_target = bank_target * 0.2f - 0.45f * input.steer;
    kart.flight_pitch = kart.flight_pitch + (pitch_target - kart.flight_pitch) * e;
    kart.flight_bank = kart.flight_bank + (bank_target - kart.flight_bank) * e;

    // s is the speed before this step's walls, but it grew from what earlier walls left, so a kart
    // held against a wall stays slow. Nitro counts as full throttle here.
    if (s < 15.0f && throttle > 0.5f) {
        kart.stuck = kart.stuck + dt;
        if (kart.stuck > 3.0f) {
            start_respawn(kart);
            return;
        }
    } else {
        kart.stuck = 0.0f;
    }
    check_kart_stuck(kart, world, clock, dt, lap_target);
}

}  // namespace dunevar::kart
