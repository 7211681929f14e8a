/*
 * Moves a kart that drives on the ground or falls through the air by one sub-step. step_ground
 * settles dive and nitro first, then takes a horizontal velocity from drive_car when the kart is
 * grounded, or from fly_through_air when it is not. It caps that velocity, adds gravity, sweeps
 * the kart past the walls and puts it on a floor or into the air. The fall-out and lap checks come
 * last because they need the new position and ground. Throughout, yaw includes drift_angle, so the
 * travel heading is yaw minus drift_angle.
 */
#include "kart/ground.hpp"

#include <array>
#include <cmath>
#include <memory>

#include "kart/motion_math.hpp"
#include "kart/progress.hpp"
#include "kart/trace.hpp"
#include "kart/tuning.hpp"
#include "kart/units.hpp"
#include "wheelbase/car.hpp"
#include "world/queries.hpp"

namespace dunevar::kart {

namespace {

constexpr float gravity = 520.0f;           // course units per second squared
constexpr float dive_speed = -900.0f;       // vertical speed a dive approaches
constexpr float boost_cap_factor = 1.45f;   // speed cap while boosting, x top_speed
constexpr float wall_radius = 6.0f;
constexpr float wall_height = 10.0f;

// A floor the ledge test trusts: within 14 of the path height and real road.
bool road_floor(const world::FloorHit& hit, float path_height) {
    // The comparison is negated so that a height that is not a number is rejected too.
    if (!hit.found() || !(std::fabs(hit.height - path_height) <= 14.0f)) return false;
    const Ground g = ground_of(hit.ground);
    return g != Ground::Offroad && g != Ground::OutOfBounds;
}

// Signed offset of pos from the projected path point, toward the path's left normal.
float air_side_at(glm::vec3 pos, const world::PathProjection& p) {
    const glm::vec3 d = p.direction;
    const glm::vec3 c = p.point;
    // fly_through_air turns this offset back into a point beside the path. The limit of 24 keeps
    // that point near the path even when the kart left it far to the side.
    return clampf((pos.z - c.z) * d.x - (pos.x - c.x) * d.z, -24.0f, 24.0f);
}

// Steps 7 to 13: the car drives the grounded kart; returns the planar velocity.
glm::vec3 drive_car(RaceKart& kart, const KartInput& input, const Stats& stats, float brake, float cap,
                    bool boosting, float dt) {
    // The car is taken out of the kart here and put back after its last use, so kart.car is empty
    // in between. A kart without one, as after a respawn placement, gets a new car.
    std::unique_ptr<wheelbase::Car> car = kart.car.take();
    if (!car) car = box_car_state(wheelbase::new_car(kart_car_config(stats)));
    // The current drift angle counts as well as the wanted one, so the drift setup stays until the
    // slide has eased back to 0.1 rad.
    const bool want_drift =
        input.yaw_rate && (std::fabs(input.drift_amount) > 0.1f || std::fabs(kart.drift_angle) > 0.1f);
    if (runs_drift_config(*car) != want_drift) {
        wheelbase::reconfigure_car(*car, want_drift ? kart_drift_car_config(stats) : kart_car_config(stats));
    }

    const glm::vec3 ahead = facing(kart.yaw);
    const float forward = kart.vel.x * ahead.x + kart.vel.z * ahead.z;
    const float planar_speed = std::sqrt(kart.vel.x * kart.vel.x + kart.vel.z * kart.vel.z);
    // A kart that is slow or already rolling backwards reverses on the brake alone. The brake
    // value then becomes the throttle of the reverse gear, and the car's own brake is released.
    const bool reverse = forward < 15.0f && brake > 0.0f && input.throttle == 0.0f;
    wheelbase::CarControls controls;
    controls.throttle = reverse ? brake : (forward > cap ? 0.0f : input.throttle);
    controls.brake = reverse ? 0.0f : brake;
    controls.steer = -clampf(input.steer, -1.0f, 1.0f);
    // With a direct turn rate the handbrake only starts the slide: it is on at a drift angle of
    // 0.05 and off at 0.2. Without one it follows the drift button.
    controls.handbrake = input.yaw_rate && input.drift ? std::fabs(kart.drift_angle) < 0.12f : input.drift;
    controls.reverse = reverse;

    // The kart's pose and velocity overwrite the car's on each step, so wall bounces, boosts and
    // landings from the kart layer reach the car. Heading and yaw run in opposite directions, and
    // the same formula converts both ways.
    car->position = {kart.pos.x / car_length_scale, kart.pos.z / car_length_scale};
    car->velocity = {kart.vel.x / car_speed_scale, kart.vel.z / car_speed_scale};
    car->heading = -half_pi - kart.yaw;
    wheelbase::SurfaceType surface = wheelbase::SurfaceType::Asphalt;
    if (kart.ground == Ground::Slippery) surface = wheelbase::SurfaceType::PackedSnow;
    if (kart.ground == Ground::Offroad) surface = wheelbase::SurfaceType::Grass;
    const std::array<wheelbase::SurfaceType, 4> surfaces{surface, surface, surface, surface};
    wheelbase::step_car(*car, controls, surfaces, car_time_scale * dt);

    glm::vec3 v{car->velocity.x * car_speed_scale, 0.0f, car->velocity.y * car_speed_scale};
    const float yaw0 = kart.yaw;
    const float old_drift = kart.drift_angle;
    kart.yaw = -half_pi - car->heading;
    kart.drifting = car->speed > 8.0f && (car->drifting || std::fabs(car->sideslip) > 0.2f || input.drift);

    if (input.yaw_rate) {
        // Direct heading: the driver's turn rate sets the travel direction, the
        // drift angle rides on top, and the velocity swings toward travel.
        const float travel = yaw0 - old_drift + dt * *input.yaw_rate;
        const float target = reverse || kart.spin > 0.0f ? 0.0f : input.drift_amount;
        // The exponential form makes the easing independent of the step length. At dt 0.02 it
        // covers about 9.5 percent of the gap.
        kart.drift_angle = old_drift + (target - old_drift) * (1.0f - std::exp(-5.0f * dt));
        kart.yaw = travel + kart.drift_angle;
        const float s = glm::length(v);
        const glm::vec3 t = facing(travel);
        const glm::vec3 u = s > 0.0f ? v / s : t;
        const float k = std::fabs(kart.drift_angle) > 0.1f ? 90.0f : 20.0f;
        const float ratio = clampf(s / 800.0f, 1.0f, 80.0f);
        // The swing toward travel gets faster with the square of the speed above 800. At 1600
        // without drift the rate is 20 * 4 = 80, so after 0.02 s about 20 percent of the old
        // direction is left. Only the direction is blended; the speed s stays.
        const float e = std::exp(-k * (ratio * ratio) * dt);
        v = s * normalize_or(e * u + (1.0f - e) * t, t);
        // Hands the commanded turn to the car in its own time scale and with its opposite sign, so
        // the car's next step starts from it.
        car->yaw_rate = *input.yaw_rate / -car_time_scale;
        kart.drifting = s > 100.0f && std::fabs(kart.drift_angle) > 0.1f;
    } else {
        kart.drift_angle = 0.0f;
    }
    kart.car.put(std::move(car));

    // Boost thrust goes along the travel direction, not along the nose of a drifting kart.
    const glm::vec3 t = facing(input.yaw_rate ? kart.yaw - kart.drift_angle : kart.yaw);
    if (boosting && brake == 0.0f) {
        // A boost never loses speed to the car's drag or a slide.
        const float keep = input.yaw_rate ? planar_speed : forward;
        const float along = glm::dot(v, t);
        if (along < keep) v = v + t * (keep - along);
    }
    // One step can overshoot this threshold slightly; step_ground trims the result to its speed
    // limit afterwards.
    if (boosting && glm::dot(v, t) < boost_cap_factor * stats.top_speed) {
        v = v + t * stats.acceleration * 1.1f * dt;
    }
    return v;
}

// Steps 14 to 16: an airborne kart keeps its momentum and is steered toward
// the racing path. Returns the planar velocity; `pull` gets the path pull.
glm::vec3 fly_through_air(RaceKart& kart, const KartInput& input, const Stats& stats,
                          const world::CollisionWorld& world, float dt, glm::vec3& pull) {
    // Folds the drift into the yaw, so the kart flies facing its travel direction and lands
    // without an old slide.
    kart.yaw = kart.yaw - kart.drift_angle;
    kart.drift_angle = 0.0f;
    kart.drifting = false;
    glm::vec3 v{kart.vel.x, 0.0f, kart.vel.z};
    // Direct turn rates and flips get the firm path hold, other karts the loose one that leaves
    // room for steering. Without a path neither applies and the kart keeps its momentum.
    const bool firm = input.yaw_rate.has_value() || kart.flip > 0.0f;
    pull = glm::vec3{0.0f};

    if (const auto proj = world::nearest_path_node(world, kart.pos, kart.node)) {
        const glm::vec3 d = proj->direction;
        const glm::vec3 c = proj->point;
        if (kart.side_stale) {
            kart.side_stale = false;
            kart.air_side = air_side_at(kart.pos, *proj);
        }
        const float delta = wrap_angle(heading_of(d.x, d.z) - kart.yaw);
        // The kart is drawn to a line beside the path at its stored side offset, not to the
        // middle, so it keeps its lane through a jump.
        const glm::vec2 q{c.x - kart.air_side * d.z, c.z + kart.air_side * d.x};
        const glm::vec2 to_q = q - glm::vec2{kart.pos.x, kart.pos.z};
        glm::vec2 p;
        if (firm) {
            kart.yaw = kart.yaw + clampf(delta, -12.0f * dt, 12.0f * dt);
            // The whole speed is turned along the path at once, while the loose case below blends
            // the direction at a rate of 3 per second.
            v = base::fmax_nan(glm::length(v), glm::dot(v, d)) * d;
            // The pull grows with the gap to the lane. A gap of 10 units asks for 250 units per
            // second here and for 25 in the loose case.
            p = shortened(to_q * 25.0f, 900.0f);
        } else {
            kart.yaw = kart.yaw + clampf(delta, -3.0f * dt, 3.0f * dt);
            const float e = std::exp(-3.0f * dt);
            const float speed = glm::length(v);
            v = speed > 0.0f ? speed * normalize_or(e * (v / speed) + (1.0f - e) * d, d) : d * speed;
            p = shortened(to_q * 2.5f, base::fmax_nan(40.0f, 0.35f * glm::length(v)));
        }
        pull = {p.x, 0.0f, p.y};
    }
    if (!firm) kart.yaw = kart.yaw + input.steer * stats.steering * -0.35f * dt;
    return v;
}

}  // namespace

// Needs at least one node and an i below the node count, as neither is checked.
float path_height_under(const world::CollisionWorld& world, std::size_t i, glm::vec3 p) {
    const std::size_t n = world.nodes.size();
    const std::size_t next = world.point_to_point ? std::min(i + 1, n - 1) : (i + 1) % n;
    const glm::vec3 a = world.nodes[i];
    const glm::vec3 b = world.nodes[next];
    const float ex = b.x - a.x;
    const float ez = b.z - a.z;
    // At the end of an open path both ends are the same node; the minimum divisor then gives t = 0
    // and that node's height. Otherwise, a point a quarter of the way between heights 10 and 20
    // gets 12.5.
    const float t = clampf(((p.x - a.x) * ex + (p.z - a.z) * ez) / base::fmax_nan(ex * ex + ez * ez, 0.001f), 0.0f,
                           1.0f);
    return a.y + (b.y - a.y) * t;
}

// The tests run from cheap to costly: first the kart's state, then the road right below, then a
// sweep ahead.
float test_kart_ledge(const RaceKart& kart, const world::CollisionWorld& world) {
    if (kart.grounded || kart.spin > 0.0f || kart.respawning > 0.0f) return 0.0f;
    const auto proj = world::nearest_path_node(world, kart.pos, kart.node);
    if (!proj) return 0.0f;
    const float hp = path_height_under(world, proj->node, kart.pos);
    const float above = kart.pos.y - hp;

    // A flip with a value below 0.85 lowers the needed height from 64 to 24, so the kart comes
    // down sooner.
    const bool look_down = kart.flying ? above > 68.0f
                                       : above > 64.0f || (kart.flip > 0.0f && kart.flip < 0.85f && above > 24.0f);
    // The search starts 14 above the path, the same tolerance road_floor accepts, so bridges
    // higher than that are not taken for the road.
    if (look_down && road_floor(world::floor_below(world, kart.pos.x, kart.pos.z, hp + 14.0f), hp)) return 1.0f;
    if (above < 20.0f) return 0.0f;

    // Something on the road ahead that the kart would sail over.
    const glm::vec3 flat{kart.vel.x, 0.0f, kart.vel.z};
    const float speed = glm::length(flat);
    const glm::vec3 dir = normalize_or(flat, facing(kart.yaw));
    // Looks 0.35 s ahead: 350 units at a speed of 1000, and at least 30 when the kart hardly
    // moves.
    const float look = clampf(0.35f * speed, 30.0f, 2400.0f);
    const glm::vec3 q = kart.pos + dir * look;
    // Road is required both below the kart and at the far point, so an obstacle beyond a gap does
    // not trigger a dive into it.
    if (!road_floor(world::floor_below(world, kart.pos.x, kart.pos.z, hp + 14.0f), hp)) return 0.0f;
    if (!road_floor(world::floor_below(world, q.x, q.z, hp + 14.0f), hp)) return 0.0f;
    return world::sweep_floor_segment(world, kart.pos, {q.x, kart.pos.y, q.z}, hp + 14.0f, 10.0f) ? 1.0f : 0.0f;
}

void step_ground(RaceKart& kart, KartInput& input, const Stats& stats, const world::CollisionWorld& world, float dt,
                 float clock, std::uint32_t lap_target) {
    // Dive and nitro.
    float brake = input.brake;
    // In the air the brake means dive strength, so it must not brake as well. Once a dive is on,
    // the brake is cleared in the input too.
    const float held_dive = kart.grounded ? 0.0f : clampf(brake, 0.0f, 1.0f);
    const float ledge = input.yaw_rate || kart.flip > 0.0f ? test_kart_ledge(kart, world) : 0.0f;
    const float dive = base::fmax_nan(held_dive, ledge);
    bool nitro_stage = true;
    if (dive > 0.0f) {
        input.brake = 0.0f;
        brake = 0.0f;
        // Clearing the brake above lets the nitro test below pass during a dive. Without a nitro
        // request that stage is skipped and nitro ends.
        if (input.nitro) {
            input.throttle = 1.0f;
        } else {
            kart.nitro = false;
            nitro_stage = false;
        }
    }
    bool nitro_active = false;
    if (nitro_stage) {
        if (input.nitro && brake == 0.0f) {
            const bool was = kart.nitro;
            kart.nitro = input.throttle > 0.0f;
            // The wheelie starts only on the step where nitro switches on, not again while it is
            // held.
            if (!was && kart.nitro && kart.grounded) kart.wheelie = 0.8f;
            nitro_active = input.throttle > 0.0f;
        } else {
            kart.nitro = false;
        }
    }

    kart.wheelie = count_down(kart.wheelie, dt);
    count_down_motion_timers(kart, dt);

    const bool boosting = kart.boost > 0.0f || nitro_active;
    float cap = stats.top_speed;
    // Boosting is tested first, so it also lifts the off-road cap. For a top speed of 1000 the
    // caps are 1450 boosted, 600 off road and 1000 otherwise.
    if (boosting) {
        cap = boost_cap_factor * stats.top_speed;
    } else if (kart.ground == Ground::Offroad) {
        cap = 0.6f * stats.top_speed;
    }

    glm::vec3 pull{0.0f};
    glm::vec3 v;
    if (kart.grounded) {
        v = drive_car(kart, input, stats, brake, cap, boosting, dt);
        pull = input.pull;
    } else {
        v = fly_through_air(kart, input, stats, world, dt, pull);
    }

    const float limit = cap + (kart.flip > 0.0f ? 180.0f : 0.0f);
    // Only the kart's own velocity is limited. The pull is added to the movement later and is
    // never stored in kart.vel.
    const float speed = glm::length(v);
    if (speed > limit) v = v * limit / speed;

    float vy = kart.vel.y - gravity * dt;
    // With dive 0 the factor is 0 and gravity acts alone. A full dive takes vy from 0 to about
    // -343 in 0.02 s, and a fall already faster than 900 is not slowed.
    if (vy > dive_speed) vy = vy + (dive_speed - vy) * (1.0f - std::exp(-24.0f * dive * dt));

    // Swept move against the walls. v keeps a vertical part from sloped
    // walls; it never moves the point and joins vy at the end.
    const glm::vec3 start = kart.pos;
    const float target_height = start.y + dt * (vy + pull.y);
    const glm::vec2 move{dt * (v.x + pull.x), dt * (v.z + pull.z)};
    // The move is cut into short pieces so that a fast kart meets a wall instead of jumping over
    // it. x and z build up piece by piece, so a bounce bends the rest of the path; the height is
    // set from start and target each time.
    const std::uint32_t n = sweep_substeps(glm::length(move));
    const float steps = static_cast<float>(n);
    glm::vec3 point = start;
    for (std::uint32_t k = 1; k <= n; ++k) {
        point.x = point.x + (v.x + pull.x) * dt / steps;
        point.z = point.z + (v.z + pull.z) * dt / steps;
        point.y = start.y + static_cast<float>(k) * (target_height - start.y) / steps;
        // The second probe handles a corner, where the push out of one wall can end in another.
        for (int probe = 0; probe < 2; ++probe) {
            const world::WallHit hit = world::probe_walls(world, point, wall_radius, wall_height);
            // Nothing moved the point: a second probe would find nothing either.
            if (!hit.found()) break;
            const glm::vec3 m = normalize_or(hit.push, glm::vec3{0.0f});
            if (kart.grounded) {
                // A low step with flat top is climbed, not bounced off.
                const world::FloorHit top =
                    world::floor_below(world, point.x - 9.0f * m.x, point.z - 9.0f * m.z, start.y + 14.0f);
                if (top.found() && top.normal.y > 0.8f && top.height > start.y + 0.5f) {
                    point.y = top.height;
                    break;
                }
            }
            point += hit.push;
            const float vn = glm::dot(v, m);
            // A kart already moving away from the wall is pushed out but not slowed.
            if (vn < 0.0f) {
                const float s = glm::length(v);
                const float f = base::fmin_nan(1.0f, -vn / base::fmax_nan(s, 1.0f));
                // Slow contacts and light scrapes bounce without being recorded as a wall hit.
                if (s > 120.0f && f > 0.05f) {
                    kart.wall_hit = 0.15f;
                    kart.wall_point = point - wall_radius * m + glm::vec3{0.0f, 3.0f, 0.0f};
                }
                // Factor 1 would only cancel the speed into the wall; 1.3 adds a rebound. Head-on
                // at 200, f is 1 and the kart leaves at 60 * 0.65 = 39.
                v = (v - 1.3f * vn * m) * (1.0f - 0.35f * f);
            }
        }
    }

    // Floor: snap, land or leave the ground.
    const float ceiling = base::fmax_nan(start.y, point.y) + (kart.grounded ? 14.0f : 2.0f);
    const world::FloorHit floor = world::floor_below(world, point.x, point.z, ceiling);
    // Snapping stores the climb (or drop) onto the floor as vertical speed.
    const float snap_speed =
        floor.found() ? clampf((floor.height - start.y) / base::fmax_nan(dt, 0.0001f), -400.0f, 400.0f) : 0.0f;
    bool on_floor = false;
    if (floor.found() && point.y <= floor.height + 0.5f) {
        if (kart.grounded) {
            vy = snap_speed;
        } else {
            // Landing costs 3 percent of the speed and ends the fall.
            v = v * 0.97f;
            vy = 0.0f;
        }
        on_floor = true;
    } else if (floor.found() && vy <= 0.0f && kart.grounded && point.y - floor.height < 10.0f) {
        // A grounded kart that is not rising is held to a floor less than 10 below, so small dips
        // do not launch it. Climb speed stored from a slope can still be positive after gravity,
        // and then the kart leaves the ground at a crest.
        vy = snap_speed;
        on_floor = true;
    }
    if (on_floor) {
        kart.grounded = true;
        kart.ground = ground_of(floor.ground);
        kart.tag = floor.tag;
        point.y = floor.height;
        // The share is limited to 1 so that a long step cannot swing past the floor's normal.
        kart.up = normalize_or(kart.up + (floor.normal - kart.up) * base::fmin_nan(10.0f * dt, 1.0f),
                               glm::vec3{0.0f, 1.0f, 0.0f});
        if (kart.ground == Ground::Boost) {
            kart.boost = 1.0f;
            const glm::vec3 t = facing(kart.yaw);
            // Raises the speed along the facing to 1.35 times top speed and adds nothing to a kart
            // that is already faster.
            v = v + t * base::fmax_nan(0.0f, 1.35f * stats.top_speed - glm::dot(v, t));
        }
    } else {
        if (kart.grounded) {
            // Measured at the start of the step, where the kart was still on the floor, this is
            // the lane that the airborne steering will hold.
            if (const auto proj = world::nearest_path_node(world, start, kart.node)) {
                kart.air_side = air_side_at(start, *proj);
            }
            vy = base::fmax_nan(vy, 0.0f);
            // kart.ground still names the last floor touched. A launch at 260 rises about 65 units
            // against gravity.
            if (kart.ground == Ground::Boost) vy = base::fmax_nan(vy, 260.0f);  // launch ramp
        }
        kart.grounded = false;
        kart.up = normalize_or(kart.up + (glm::vec3{0.0f, 1.0f, 0.0f} - kart.up) * base::fmin_nan(2.0f * dt, 1.0f),
                               glm::vec3{0.0f, 1.0f, 0.0f});
    }
    kart.pos = point;

    // More than 3 s of throttle without movement starts a respawn. A single step with more speed
    // or less throttle restarts the count, and the early return leaves the velocity and lap
    // progress untouched.
    if (input.throttle > 0.5f && glm::length(v) < 15.0f) {
        kart.stuck = kart.stuck + dt;
        if (kart.stuck > 3.0f) {
            trace_stuck(kart, input, world);
            start_respawn(kart);
            return;
        }
    } else {
        kart.stuck = 0.0f;
    }
    kart.vel = {v.x, vy + v.y, v.z};

    const float fall = world::fall_out_height(world, kart.pos, kart.tag);
    // The margin of 5.5 matches the one place_respawned_kart uses to accept a floor. This only
    // starts the countdown; step_kart places the kart when it runs out.
    if (fall > kart.pos.y + 5.5f || (kart.grounded && kart.ground == Ground::OutOfBounds)) {
        trace_respawn(kart, fall);
        kart.respawning = respawn_time;
        kart.respawns += 1;
        return;
    }
    std::optional<std::size_t> lap_node;
    // The respawn spot is recorded only on fairly level ground that is not off-road, so a kart
    // does not return to a slope or the verge.
    if (kart.grounded && kart.ground != Ground::Offroad && kart.up.y > 0.9f) {
        if (lap_target != no_laps && kart.node < world.nodes.size()) {
            // The safe spot's window lies inside the lap window, around the
            // same node and point: one pass finds the nearest node of both.
            const world::NearestInWindows near = world::nearest_path_points_in_windows(
                world, kart.pos, kart.node, lap_window_back, lap_window_ahead, 6, 12);
            kart.safe = network::SafeSpot{kart.pos, kart.yaw, near.inner};
            lap_node = near.outer;
        } else {
            kart.safe = network::SafeSpot{kart.pos, kart.yaw,
                                          world::nearest_path_point_in_window(world, kart.pos, kart.node, 6, 12)};
        }
    }
    // lap_node is empty when the kart is airborne, off road or on a steep surface, or when no laps
    // are counted.
    check_kart_stuck(kart, world, clock, dt, lap_target, lap_node);
}

}  // namespace dunevar::kart
