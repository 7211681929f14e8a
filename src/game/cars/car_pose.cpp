/*
 * Turns each kart's simulated state into the transform its car entity is drawn with.
 * place_car_models walks the car entities and hands each one that has a kart to place_car, which
 * asks car_display_pose for the target; that adds flip, roll or wheelie motion to the plain pose
 * from kart_body_pose. place_car then settles the rotation first, because the floor lift and the
 * character box both measure the car as turned. Only the rotation carries over from the entity's
 * previous transform; position and scale are computed afresh.
 */
#include "game/cars/car_pose.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtx/quaternion.hpp>

#include "base/arith.hpp"
#include "engine/query.hpp"
#include "game/common/components.hpp"
#include "kart/flips.hpp"
#include "kart/motion_math.hpp"
#include "race/race.hpp"
#include "world/queries.hpp"

namespace dunevar::game {

namespace {

using kart::try_normalize;

constexpr float pi = glm::pi<float>();
constexpr float two_pi = glm::two_pi<float>();
constexpr float flip_seconds = 1.1f;
constexpr float wheelie_seconds = 0.8f;
constexpr float spin_turns_per_second = 1.7f;
constexpr float floor_clearance = 0.3f;
constexpr float probe_ceiling = 14.0f;

const glm::vec3 axis_x{1.0f, 0.0f, 0.0f};
const glm::vec3 axis_y{0.0f, 1.0f, 0.0f};
const glm::vec3 axis_z{0.0f, 0.0f, 1.0f};

glm::quat turn(const glm::vec3& axis, float angle) { return glm::angleAxis(angle, axis); }

glm::vec3 kart_forward(float yaw) { return {-std::sin(yaw), 0.0f, -std::cos(yaw)}; }
glm::vec3 kart_right(float yaw) { return {std::cos(yaw), 0.0f, -std::sin(yaw)}; }

// The rotation that takes local +X, +Y and -Z to these orthonormal axes.
glm::quat from_axes(const glm::vec3& right, const glm::vec3& up, const glm::vec3& forward) {
    // Local +Z points out of the tail, hence the negated forward. The columns must be orthonormal
    // and right-handed, or quat_cast gives no true rotation.
    return glm::normalize(glm::quat_cast(glm::mat3(right, up, -forward)));
}

// The axes right = f x up', up' = right x f, or nothing when f and up are
// parallel or degenerate.
std::optional<glm::quat> frame_from(const glm::vec3& forward, const glm::vec3& up) {
    // Forward must come in as a unit vector, since it enters the frame unchanged; up may lean or
    // have another length, as it is rebuilt below.
    const auto right = try_normalize(glm::cross(forward, up));
    if (!right) return std::nullopt;
    const auto true_up = try_normalize(glm::cross(*right, forward));
    if (!true_up) return std::nullopt;
    return from_axes(*right, *true_up, forward);
}

// The height of the floor under a point, or `fallback` where there is none.
float floor_height(const world::CollisionWorld& world, float x, float z, float ceiling, float fallback) {
    const world::FloorHit hit = world::floor_below(world, x, z, ceiling);
    return hit.found() ? hit.height : fallback;
}

Pose guided_pose(const world::CollisionWorld& world, const kart::RaceKart& kart) {
    glm::vec3 forward;
    if (auto v = try_normalize(kart.vel)) {
        forward = *v;
    } else {
        // A kart without a direction of travel takes that of the guide frame at its node. On an
        // empty list size() - 1 would wrap round; kart_body_pose calls this only when there are
        // frames.
        const std::size_t node = std::min<std::uint64_t>(kart.node, world.frames.size() - 1);
        forward = world.frames[node].forward;
    }
    // A forward along up has no frame; the heading then stands in.
    glm::quat rotation = frame_from(forward, kart.up).value_or(turn(axis_y, kart.yaw));
    // Factors on the right act in the car's own axes, so the drift swings about the framed up and
    // pitch and bank then follow the drifted nose.
    rotation = rotation * turn(axis_y, kart.drift_angle);
    if (kart.flying) rotation = rotation * turn(axis_x, kart.flight_pitch) * turn(axis_z, kart.flight_bank);
    return {kart.pos, rotation};
}

// The body laid on the floor probed around the kart.
Pose floor_fit_pose(const world::CollisionWorld& world, const kart::RaceKart& kart) {
    const glm::vec3 p = kart.pos;
    const glm::vec3 f = kart_forward(kart.yaw), r = kart_right(kart.yaw);
    const float ceiling = p.y + probe_ceiling;
    const glm::vec3 front = p + 10.4f * f, back = p - 10.4f * f;
    const glm::vec3 right = p + 4.68f * r, left = p - 4.68f * r;
    // A probe that finds no floor counts as the kart's own height, so an end hanging over an edge
    // does not drop the car into the void.
    const float hf = floor_height(world, front.x, front.z, ceiling, p.y);
    const float hb = floor_height(world, back.x, back.z, ceiling, p.y);
    const float hr = floor_height(world, right.x, right.z, ceiling, p.y);
    const float hl = floor_height(world, left.x, left.z, ceiling, p.y);

    // The probes lie 20.8 apart lengthwise and 9.36 sideways: a front floor 5 higher than the back
    // raises the nose by atan(5 / 20.8), about 13.5 degrees.
    const glm::vec3 along{front.x - back.x, hf - hb, front.z - back.z};
    const glm::vec3 across{right.x - left.x, hr - hl, right.z - left.z};
    glm::quat rotation = turn(axis_y, kart.yaw);  // level ground's answer when the fit has no axes
    const auto forward = try_normalize(along);
    // On level ground across x along points up; the reverse order would turn the car over.
    const auto up = try_normalize(glm::cross(across, along));
    if (forward && up) {
        if (const auto ortho_right = try_normalize(glm::cross(*forward, *up)))
            rotation = from_axes(*ortho_right, *up, *forward);
    }
    // The highest candidate wins, so the body rises where the ground climbs around the kart's
    // point. With the kart at 10, front 14, back 10 and both sides 10, y is 12.3.
    const float y = std::max({p.y, (hf + hb) * 0.5f, (hl + hr) * 0.5f}) + floor_clearance;
    return {{p.x, y, p.z}, rotation};
}

// Along the shorter arc from a to b by t; a normalised blend when the two
// are all but equal.
glm::quat ease_rotation(const glm::quat& a, glm::quat b, float t) {
    float d = glm::dot(a, b);
    // b and -b are the same rotation, but a negative dot would send the blend the long way round.
    if (d < 0.0f) {
        b = -b;
        d = -d;
    }
    if (d > 0.9999999f) return glm::normalize(a + (b - a) * t);
    const float theta = std::acos(d);
    const float sin_theta = std::sin(theta);
    return (a * (std::sin((1.0f - t) * theta) / sin_theta)) + (b * (std::sin(t * theta) / sin_theta));
}

bool curled(const kart::RaceKart& kart) { return (kart.flips & kart::curled_flag) != 0; }

}  // namespace

Pose kart_body_pose(const world::CollisionWorld& world, const kart::RaceKart& kart) {
    // Guide frames come before the flight test because guided_pose adds pitch and bank itself.
    if (!world.frames.empty()) return guided_pose(world, kart);
    if (kart.flying) {
        return {kart.pos, turn(axis_y, kart.yaw) * turn(axis_x, kart.flight_pitch) * turn(axis_z, kart.flight_bank)};
    }
    if (!kart.grounded || kart.respawning > 0.0f) {
        // The yaw is applied inside the tilt, so the car turns about the kart's up and not the
        // world's.
        const glm::quat tilt = try_normalize(kart.up) ? glm::rotation(axis_y, *try_normalize(kart.up))
                                                      : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        return {kart.pos, tilt * turn(axis_y, kart.yaw)};
    }
    return floor_fit_pose(world, kart);
}

Pose car_display_pose(const world::CollisionWorld& world, const kart::RaceKart& kart) {
    Pose pose = kart_body_pose(world, kart);
    if (kart.flip > 0.0f && !curled(kart)) {
        const float r = 1.0f - kart.flip / flip_seconds;
        // Eases in and out over one full turn: r = 0.25 gives a factor of 0.156, about 56 degrees,
        // and r = 1 brings the car back to its body pose, so nothing jumps when the timer ends.
        const float t = r * r * (3.0f - 2.0f * r) * two_pi;
        if (kart.backflip) {
            pose.rotation = pose.rotation * turn(axis_x, t);
            pose.position += 14.0f * std::sin(pi * r) * kart.up;
        } else {
            // A flier's roll alternates direction from one stunt to the next.
            const float angle = kart.flying && (kart.flips & 1u) != 0 ? -t : t;
            pose.rotation = pose.rotation * turn(axis_z, angle);
            pose.position += 6.0f * std::sin(pi * r) * kart.up;
        }
    } else if (kart.wheelie > 0.0f) {
        const float m = 0.32f * std::sin(pi * (1.0f - kart.wheelie / wheelie_seconds));
        pose.rotation = pose.rotation * turn(axis_x, m);
        // Pitching about the origin would push the tail down. This rise keeps a point 11.7 behind
        // the origin at its height, so a level car rears up about its back end.
        pose.position.y += std::sin(m) * 26.0f * 0.45f;
    }
    return pose;
}

Pose race_display_pose(const race::Race& race, const kart::RaceKart& kart) {
    if (race.world) return car_display_pose(*race.world, kart);
    return {kart.pos, turn(axis_y, kart.yaw)};
}

glm::vec3 place_character_body(const sonic::Body& box, const glm::vec3& base_position, const glm::quat& base_rotation,
                               const glm::vec3& car_position, const glm::quat& car_rotation, float scale) {
    const glm::vec3 c = box.center;
    const glm::vec3 u = base_rotation * axis_y;
    // Turning about the car's origin would swing the box away. The origin moves by the difference
    // of the two turned centres, which holds the box centre still.
    const glm::vec3 centre = car_position + scale * (base_rotation * c - car_rotation * c);
    // Half the turned box's height along u: each half extent counts by how far its axis leans
    // towards u.
    const float extent = box.half_extents.x * std::abs(glm::dot(car_rotation * axis_x, u)) +
                         box.half_extents.y * std::abs(glm::dot(car_rotation * axis_y, u)) +
                         box.half_extents.z * std::abs(glm::dot(car_rotation * axis_z, u));
    const float h = glm::dot((centre + scale * (car_rotation * c)) - base_position, u);
    // At scale 1, with the car at the base position and the box centre 9 up, an extent of 13 gives
    // a lift of 4.3, while an extent of 4 needs none.
    const float lift = std::max(0.0f, scale * extent - h + floor_clearance);
    return centre + lift * u;
}

engine::Transform place_car(const CarPlacement& in, const engine::Transform& current, const sonic::Body* box) {
    const world::CollisionWorld& world = *in.world;
    const kart::RaceKart& kart = *in.kart;
    // The share of the remaining turn made this frame: 0.3 at 60 frames a second. The cap stops a
    // long frame from overshooting the target.
    const float a = std::min(in.dt * 18.0f, 1.0f);
    const Pose pose = car_display_pose(world, kart);

    engine::Transform out = current;
    const float spin_angle = kart.spin * two_pi * spin_turns_per_second;
    // A spin is set outright, since easing along the shorter arc would lag behind or reverse a
    // fast turn. Its angle shrinks to zero with the timer, ending at the pose's heading.
    out.rotation = kart.spin > 0.0f ? pose.rotation * turn(axis_y, spin_angle)
                                    : ease_rotation(current.rotation, pose.rotation, a);
    const float s = kart.shrink > 0.0f ? 0.55f : 1.0f;

    out.translation = pose.position;
    if (world.frames.empty() && kart.grounded && kart.respawning <= 0.0f && kart.flip <= 0.0f) {
        // Lift the body until none of nine points under it sinks into the floor.
        float lift = 0.0f;
        // The floor fit suits the target rotation, but the eased one may still lag behind it and
        // dip a corner, so the points are tested with the rotation really drawn.
        for (float x : {-6.24f, 0.0f, 6.24f}) {
            for (float z : {-13.0f, 0.0f, 13.0f}) {
                const glm::vec3 point = pose.position + out.rotation * glm::vec3(x * s, 0.0f, z * s);
                const world::FloorHit hit =
                    world::floor_below(world, point.x, point.z, std::max(point.y, kart.pos.y) + probe_ceiling);
                if (hit.found()) lift = std::max(lift, hit.height + floor_clearance - point.y);
            }
        }
        out.translation.y += lift;
    }

    if (box) {
        const Pose base = kart_body_pose(world, kart);
        // A curled kart drops the lift and the box correction and sits exactly at its body pose.
        if (curled(kart)) {
            out.rotation = kart.spin > 0.0f ? base.rotation * turn(axis_y, spin_angle) : base.rotation;
            out.translation = base.position;
        } else {
            if (kart.flip > 0.0f) {
                const float r = std::clamp(1.0f - kart.flip / flip_seconds, 0.0f, 1.0f);
                out.translation += 10.0f * std::sin(pi * r) * s * (base.rotation * axis_y);
            }
            out.translation =
                place_character_body(*box, base.position, base.rotation, out.translation, out.rotation, s);
        }
    }

    // The 12 Hz blink of a ghost follows the race clock.
    const bool blink_off = kart.ghost > 0.0f && base::sat_cast<std::int64_t>(12.0f * in.clock) % 2 == 0;
    // A ghost is hidden in even twelfths of a second: clock 0.05 gives 0 and hides it, 0.1 gives 1
    // and shows it.
    const bool hidden = !in.active || kart.respawning > 0.0f || blink_off;
    out.scale = glm::vec3(hidden ? 0.0f : s);
    return out;
}

void place_car_models(engine::World& world, const race::Race& race, float dt) {
    if (!race.world) return;
    engine::Query<const Car, engine::Transform, engine::Opt<const sonic::Body>> cars(world);
    for (auto [car, transform, body] : cars) {
        if (car.kart >= race.karts.size()) continue;
        CarPlacement in;
        in.world = race.world.get();
        in.kart = &race.karts[car.kart];
        in.clock = race.clock;
        // A kart beyond the end of the active list counts as inactive, so its car is hidden but
        // still placed.
        in.active = car.kart < race.active.size() && race.active[car.kart];
        in.dt = dt;
        *transform = place_car(in, *transform, body);
    }
}

}  // namespace dunevar::game
