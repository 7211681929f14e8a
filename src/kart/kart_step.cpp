/*
 * Runs what all karts share in a sub-step and then hands over to one motion model. step_kart first
 * makes the velocity and nodes usable, counts down the timers and applies spin, shrink and star to
 * the input and stats, so the model sees only the result. A respawning kart skips the models; when
 * its countdown ends, place_respawned_kart moves it and the next step drives it again.
 */
#include "kart/kart_step.hpp"

#include <cmath>

#include "kart/flight.hpp"
#include "kart/flips.hpp"
#include "kart/ground.hpp"
#include "kart/guided.hpp"
#include "kart/motion_math.hpp"
#include "kart/progress.hpp"
#include "kart/units.hpp"
#include "world/queries.hpp"

namespace dunevar::kart {

namespace {

constexpr std::size_t respawn_search_nodes = 60;

bool finite(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

void place_respawned_kart(RaceKart& kart, const world::CollisionWorld& world) {
    const std::vector<glm::vec3>& nodes = world.nodes;
    const std::size_t n = nodes.size();
    glm::vec3 spot = kart.safe.pos;
    float heading = kart.safe.yaw;
    std::uint64_t node = kart.safe.node;
    // Shorter paths use the recorded spot directly, as does a search that finds nothing.
    if (n >= 8) {
        for (std::size_t i = 0; i < respawn_search_nodes; ++i) {
            // The search runs forward from the kart's own node and wraps at the end of the list.
            const std::size_t c = (kart.node % n + i) % n;
            const glm::vec3 p = nodes[c];
            const world::FloorHit hit = world::floor_below(world, p.x, p.z, p.y + 40.0f);
            if (!hit.found()) continue;
            const Ground g = ground_of(hit.ground);
            // Accepts only floors where the ground step would not send the kart out again at once:
            // above the fall-out height, fairly level, and neither off road nor out of bounds.
            if (!(world::fall_out_height(world, p, hit.tag) < hit.height + 5.5f) || !(hit.normal.y > 0.8f) ||
                g == Ground::Offroad || g == Ground::OutOfBounds) {
                continue;
            }
            spot = {p.x, hit.height, p.z};
            // Faces the kart toward the node three further on; if both lie at the same x and z,
            // the heading is 0.
            const glm::vec3 next = nodes[(c + 3) % n];
            const auto d = try_normalize(glm::vec2{next.x - p.x, next.z - p.z});
            heading = d ? heading_of(d->x, d->y) : 0.0f;
            node = c;
            break;
        }
    }
    kart.pos = spot + glm::vec3{0.0f, 4.0f, 0.0f};
    kart.yaw = heading;
    kart.node = node;
    kart.up = {0.0f, 1.0f, 0.0f};
    kart.vel = glm::vec3{0.0f};
    const world::FloorHit under = world::floor_below(world, spot.x, spot.z, spot.y + 2.0f);
    if (under.found()) {
        // The fall-out check reads the tag, so the one from the old place must not remain.
        kart.tag = under.tag;
        kart.ground = ground_of(under.ground);
    }
    // Drops the car with its old motion; drive_car builds a new one when it finds none.
    kart.car.reset();
    kart.drift_angle = 0.0f;
    kart.drifting = false;
}

void step_kart(RaceKart& kart, KartInput& input, Stats stats, const world::CollisionWorld& world, float dt,
               float clock, std::uint32_t lap_target) {
    if (!std::isfinite(dt) || dt < 0.0f) return;
    // A velocity that is not a number stops the kart rather than spreading
    // through every position and query after it.
    if (!finite(kart.vel)) kart.vel = glm::vec3{0.0f};
    keep_nodes_on_path(kart, world);

    // This comes before the spin block, which then clears the forced throttle as well.
    if (input.nitro && input.brake == 0.0f) input.throttle = 1.0f;

    kart.spin = count_down(kart.spin, dt);
    kart.star = count_down(kart.star, dt);
    kart.shrink = count_down(kart.shrink, dt);
    kart.ghost = count_down(kart.ghost, dt);

    if (kart.spin > 0.0f) {
        // The turn rate is set to 0 but kept present, so a computer-driven kart stays under direct
        // heading.
        if (input.yaw_rate) *input.yaw_rate = 0.0f;
        input.throttle = 0.0f;
        input.brake = 0.0f;
        input.steer = 0.0f;
        input.drift_amount = 0.0f;
        input.nitro = false;
        input.drift = false;
        input.item = false;
        input.rear = false;
        input.request = no_stunt_request;
        // About 11 percent of the speed is left after one second of spinning.
        kart.vel = kart.vel * std::exp(-2.2f * dt);
        if (kart.car) kart.car->yaw_rate = 0.0f;
    }
    if (kart.shrink > 0.0f) {
        // stats is this call's own copy, so the reduction does not build up from step to step.
        stats.top_speed = 0.7f * stats.top_speed;
        stats.acceleration = 0.7f * stats.acceleration;
    }
    // Renewed on each step, the boost outlasts the star by no more than its remaining time.
    if (kart.star > 0.0f) kart.boost = base::fmax_nan(kart.boost, 0.1f);

    if (kart.respawning > 0.0f) {
        kart.respawning = kart.respawning - dt;
        if (!(kart.respawning > 0.0f)) place_respawned_kart(kart, world);
        return;
    }

    if (has_guide_frames(world)) {
        // step_guided does not start a flight itself; it reads kart.flying for altitude and width,
        // so the take-off must come first.
        if (stats.flying && !kart.flying) take_off_kart(kart);
        step_guided(kart, input, stats, world, dt, clock, lap_target);
    } else if (stats.flying) {
        if (!kart.flying) take_off_kart(kart);
        step_flight(kart, input, stats, world, dt, clock, lap_target);
    } else {
        step_ground(kart, input, stats, world, dt, clock, lap_target);
    }
}

void step_kart_with_course_laps(RaceKart& kart, KartInput& input, Stats stats, const world::CollisionWorld& world,
                                float dt, float clock) {
    step_kart(kart, input, std::move(stats), world, dt, clock, world.laps);
}

}  // namespace dunevar::kart
