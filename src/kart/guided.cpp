/*
 * Slides a kart along a closed path by distance instead of simulating forces. step_guided turns
 * the last velocity into a single speed, finds how far along its segment the kart is, walks that
 * distance onward, and rebuilds the pose from the blended frames at the new point. The side offset
 * and flight altitude are the state that carries over between steps and is added on top of the
 * path point. The old node must be kept until the end, because the lap count compares the move
 * with it.
 */
#include "kart/guided.hpp"

#include <cmath>

#include "kart/flight.hpp"
#include "kart/motion_math.hpp"
#include "kart/progress.hpp"
#include "kart/units.hpp"

namespace dunevar::kart {

namespace {

float segment_length(const std::vector<glm::vec3>& nodes, std::size_t j) {
    // The index wraps, so the last segment leads back to node 0.
    return glm::length(nodes[(j + 1) % nodes.size()] - nodes[j]);
}

}  // namespace

bool has_guide_frames(const world::CollisionWorld& world) {
    // step_guided indexes nodes and frames without further checks and divides by the node count,
    // so this must hold before it is called.
    return !world.nodes.empty() && world.frames.size() >= world.nodes.size();
}

void step_guided(RaceKart& kart, const KartInput& input, const Stats& stats, const world::CollisionWorld& world,
                 float dt, float clock, std::uint32_t lap_target) {
    const std::vector<glm::vec3>& nodes = world.nodes;
    const std::size_t n = nodes.size();
    keep_nodes_on_path(kart, world);

    float throttle = input.throttle;
    float brake = input.brake;
    const float old_altitude = kart.flight_altitude;
    if (kart.flying) {
        // In flight the brake lowers the altitude and is then cleared, so it neither slows the
        // kart nor blocks nitro.
        ease_flight_altitude(kart, clampf(brake, 0.0f, 1.0f), dt);
        if (input.nitro) throttle = 1.0f;
        brake = 0.0f;
    }

    count_down_motion_timers(kart, dt);
    kart.wheelie = 0.0f;

    kart.nitro = input.nitro && brake == 0.0f ? kart.spin <= 0.0f : false;
    const bool boosting = kart.nitro || kart.boost > 0.0f;

    float s = glm::length(kart.vel);
    if (brake > 0.0f) {
        // Full braking takes off twice the acceleration: 12 units per second in a 0.02 s step at
        // an acceleration of 300.
        s = base::fmax_nan(0.0f, s - 2.0f * stats.acceleration * brake * dt);
    } else {
        s = driven_speed(s, throttle, boosting, stats, dt);
    }

    // Where on the track the kart is now.
    const std::size_t i = kart.node;
    const glm::vec3 a = nodes[i];
    const glm::vec3 b = nodes[(i + 1) % n];
    const float seg = glm::length(b - a);
    const glm::vec3 u = normalize_or(kart.vel, world.frames[i].forward);
    const glm::vec3 frame_side = normalize_or(glm::cross(world.frames[i].forward, world.frames[i].up), glm::vec3{0.0f});
    const glm::vec3 s0 = normalize_or(glm::cross(u, kart.up), frame_side);
    const float h = kart.flying ? kart.flight_altitude : 0.3f;
    // Takes off the height and side offsets that the last step added, to get back to the point on
    // the path. The side direction comes from the last velocity and up, or from the node's frame
    // when the kart stands still.
    const glm::vec3 track = kart.pos - kart.up * h - s0 * kart.air_side;
    const float along = seg > 0.0f ? clampf(glm::dot(track - a, b - a) / seg, 0.0f, seg) : 0.0f;
    float distance = along + dt * s;
    // A speed that is not finite leaves the kart where it was on the segment.
    if (!std::isfinite(distance)) distance = along;

    // Walk on along the path; at most one lap, so zero-length segments cannot hold it.
    std::size_t j = i;
    for (std::size_t walked = 0; walked < n; ++walked) {
        const float len = segment_length(nodes, j);
        // With segments of 100 and 50, a distance of 120 moves to the second one with 20 left,
        // which gives t = 0.4 below.
        if (!(distance >= len)) break;
        distance -= len;
        j = (j + 1) % n;
    }
    const float len_j = segment_length(nodes, j);
    // The limit of 1 matters when the walk stopped after a full lap with distance still left.
    const float t = len_j > 0.0f ? base::fmin_nan(distance / len_j, 1.0f) : 0.0f;
    const std::size_t next = (j + 1) % n;

    const float old_side = kart.air_side;
    const float width = kart.flying ? 50.0f : 42.0f;
    const float side_target = clampf(input.steer, -1.0f, 1.0f) * width;
    // Full steering on the ground aims at 42; a step of 0.02 s covers about 16 percent of that, or
    // 6.9 units from the middle.
    kart.air_side = kart.air_side + (side_target - kart.air_side) * (1.0f - std::exp(-9.0f * dt));
    kart.air_side = clampf(kart.air_side, -width, width);

    const world::TrackFrame& fj = world.frames[j];
    const world::TrackFrame& fk = world.frames[next];
    const glm::vec3 along_dir = normalize_or(fj.forward + (fk.forward - fj.forward) * t, fj.forward);
    const glm::vec3 reference = normalize_or(fj.up + (fk.up - fj.up) * t, fj.up);
    const glm::vec3 sideways = normalize_or(glm::cross(along_dir, reference), frame_side);
    // Two blended vectors need not be at right angles, so up is rebuilt from the side and forward
    // directions.
    const glm::vec3 up = normalize_or(glm::cross(sideways, along_dir), reference);

    kart.pos = nodes[j] + (nodes[next] - nodes[j]) * t + up * h + sideways * kart.air_side;
    kart.up = up;
    // The sideways slide is left out of the velocity, so steering does not raise the speed read on
    // the next step.
    kart.vel = s * along_dir;
    kart.yaw = heading_of(along_dir.x, along_dir.z);
    kart.grounded = !kart.flying;
    kart.ground = Ground::Road;

    if (!kart.flying) {
        kart.flight_pitch = kart.flight_pitch + (0.0f - kart.flight_pitch) * (1.0f - std::exp(-6.0f * dt));
        kart.flight_bank = kart.flight_bank + (0.0f - kart.flight_bank) * (1.0f - std::exp(-8.0f * dt));
    } else {
        const float step = base::fmax_nan(dt, 0.0001f);
        const float climb = (kart.flight_altitude - old_altitude) / step;
        // The speed counts as at least 80, so a slow kart does not pitch steeply on a small climb.
        const float pitch_target = clampf(std::atan2(climb, base::fmax_nan(s, 80.0f)), -0.55f, 0.55f);
        const float side_rate = (kart.air_side - old_side) / step;
        const float bank_target = clampf(-0.001f * side_rate - 0.32f * input.steer, -0.45f, 0.45f);
        kart.flight_pitch = kart.flight_pitch + (pitch_target - kart.flight_pitch) * (1.0f - std::exp(-6.0f * dt));
        kart.flight_bank = kart.flight_bank + (bank_target - kart.flight_bank) * (1.0f - std::exp(-8.0f * dt));
    }

    if (!kart.flying && input.drift && s > 120.0f) {
        kart.drifting = kart.spin <= 0.0f;
        // The angle is not added to the yaw here, unlike in ground driving, so the path and
        // heading stay unchanged.
        kart.drift_angle = kart.drifting ? -0.35f * input.steer : 0.0f;
    } else {
        kart.drifting = false;
        kart.drift_angle = 0.0f;
    }

    kart.node = j;
    kart.best_node = j;
    kart.best_time = clock;
    kart.stuck = 0.0f;
    kart.lost = 0.0f;
    // The path node itself serves as the respawn spot, so no floor is searched.
    kart.safe = network::SafeSpot{nodes[j], kart.yaw, j};
    advance_lap(kart, i, n, clock, lap_target);
}

}  // namespace dunevar::kart
