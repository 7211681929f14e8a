#include "kart/computer_driver.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "base/arith.hpp"
#include "kart/guided.hpp"
#include "kart/motion_math.hpp"
#include "kart/units.hpp"
#include "world/queries.hpp"

namespace dunevar::kart {

namespace {

constexpr std::size_t min_path_nodes = 8;
constexpr float lane_half_width = 42.0f;
constexpr float flying_half_width = 50.0f;
constexpr std::size_t room_nodes = 7;
constexpr std::size_t clear_nodes = 16;
constexpr float fast_speed = 800.0f;

glm::vec2 plane(glm::vec3 v) {
    return {v.x, v.z};
}

// A speed the drivers can work with: a velocity that is not finite counts
// as standing still, as the kart step will make it.
float kart_speed(const RaceKart& kart) {
    const float v = glm::length(kart.vel);
    return std::isfinite(v) ? v : 0.0f;
}

// Path arithmetic of one call: node numbers relative to a base node,
// clamped on an open path and wrapped on a loop.
class PathView {
public:
    PathView(const world::CollisionWorld& world, const PathShape* shape)
        : world_(world), shape_(shape), n_(world.nodes.size()), open_(world.point_to_point) {}

    std::size_t size() const { return n_; }
    // `base` is a node index (below n) and the offset a small step from it.
    std::size_t node(std::size_t base, std::int64_t offset) const {
        const std::int64_t n = static_cast<std::int64_t>(n_);
        const std::int64_t j = static_cast<std::int64_t>(base) + offset;
        if (open_) return static_cast<std::size_t>(std::clamp<std::int64_t>(j, 0, n - 1));
        // A step wraps at most once on any path longer than it, so a compare
        // finds the node; only shorter paths need the remainder.
        if (j >= n) return static_cast<std::size_t>(j < 2 * n ? j - n : j % n);
        if (j < 0) {
            const std::int64_t r = j >= -n ? j : j % n;
            return static_cast<std::size_t>(r < 0 ? r + n : r);
        }
        return static_cast<std::size_t>(j);
    }
    glm::vec2 point(std::size_t i) const { return plane(world_.nodes[i]); }

    // The segment that starts at base + offset: on an open path its start
    // stays within 0 .. n - 2.
    std::size_t segment_start(std::size_t base, std::int64_t offset) const {
        const std::size_t s = node(base, offset);
        return open_ ? std::min(s, n_ - 2) : s;
    }
    std::size_t segment_end(std::size_t s) const {
        if (open_) return std::min(s + 1, n_ - 1);
        return s + 1 == n_ ? 0 : s + 1;
    }

    // Unit direction of segment s, when it has a length.
    std::optional<glm::vec2> segment_direction(std::size_t s) const {
        if (shape_) return shape_->direction[s];
        return try_normalize(point(segment_end(s)) - point(s));
    }
    float segment_length(std::size_t s) const {
        if (shape_) return shape_->length[s];
        return glm::length(point(segment_end(s)) - point(s));
    }

    // Unit direction of the segment, or the kart's facing where it has no length.
    glm::vec2 direction(std::size_t base, std::int64_t offset, glm::vec2 facing) const {
        return segment_direction(segment_start(base, offset)).value_or(facing);
    }

private:
    const world::CollisionWorld& world_;
    const PathShape* shape_;
    std::size_t n_;
    bool open_;
};

// The signed angle that turns A onto B.
float signed_angle(glm::vec2 a, glm::vec2 b) {
    return std::atan2(a.x * b.y - a.y * b.x, a.y * b.y + a.x * b.x);
}

// The least free room on either side over node b and the room_nodes - 1
// after it; +infinity on a side where no room counts. Taking the lesser of
// the lane half-width and this is the same as starting the scan from the
// half-width: both keep the first of the smallest values.
glm::vec2 room_ahead_of(const world::CollisionWorld& world, const PathView& path, std::size_t b) {
    float room_minus = std::numeric_limits<float>::infinity();
    float room_plus = room_minus;
    for (std::size_t j = 0; j < room_nodes; ++j) {
        const std::size_t idx = path.node(b, static_cast<std::int64_t>(j));
        if (idx >= world.side_room.size()) continue;
        const glm::vec2 room = world.side_room[idx];
        if (!std::isnan(room.x)) room_minus = std::min(room_minus, room.x);
        if (!std::isnan(room.y)) room_plus = std::min(room_plus, room.y);
    }
    return {room_minus, room_plus};
}

// Node b and the clear_nodes - 1 after it are all roomy.
bool clear_ahead_of(const world::CollisionWorld& world, const PathView& path, std::size_t b) {
    for (std::size_t j = 0; j < clear_nodes; ++j) {
        const std::size_t idx = path.node(b, static_cast<std::int64_t>(j));
        if (!(idx < world.roomy.size() && world.roomy[idx])) return false;
    }
    return true;
}

}  // namespace

PathShape path_shape(const world::CollisionWorld& world) {
    const PathView path(world, nullptr);
    PathShape shape;
    shape.direction.reserve(path.size());
    shape.length.reserve(path.size());
    shape.room_ahead.reserve(path.size());
    shape.clear_ahead.reserve(path.size());
    for (std::size_t s = 0; s < path.size(); ++s) {
        shape.direction.push_back(path.segment_direction(s));
        shape.length.push_back(path.segment_length(s));
        shape.room_ahead.push_back(room_ahead_of(world, path, s));
        shape.clear_ahead.push_back(clear_ahead_of(world, path, s) ? 1 : 0);
    }
    return shape;
}

KartInput drive_computer_kart(const RaceKart& kart, const world::CollisionWorld& world, const KartInput& base,
                              float& lane_memory, float dt, const PathShape* shape) {
    if (has_guide_frames(world) || world.nodes.size() < min_path_nodes) return base;
    assert((!shape || shape->length.size() == world.nodes.size()) && "the path shape of this world");
    const PathView path(world, shape);
    const std::size_t n = path.size();
    const bool open = world.point_to_point;
    const float y = kart.flying ? flying_half_width : lane_half_width;
    const glm::vec2 p = plane(kart.pos);
    const std::size_t node = world::clamp_path_index(world, kart.node);

    // The nearest point on the six segments around the kart's node.
    std::size_t b = 0;
    glm::vec2 q{0.0f};
    float best = 0.0f;
    for (std::int64_t i = -2; i <= 3; ++i) {
        const std::size_t t = path.node(node, i);
        const std::size_t e = open ? std::min(t + 1, n - 1) : (t + 1 == n ? 0 : t + 1);
        const glm::vec2 start = path.point(t);
        const glm::vec2 d = path.point(e) - start;
        const float s = clampf(glm::dot(p - start, d) / std::max(glm::dot(d, d), 0.001f), 0.0f, 1.0f);
        const glm::vec2 at = start + s * d;
        const glm::vec2 gap = p - at;
        const float d2 = glm::dot(gap, gap);
        if (i == -2 || d2 < best) {
            best = d2;
            b = t;
            q = at;
        }
    }

    // Free room on either side over the next seven nodes.
    const glm::vec2 room = shape ? shape->room_ahead[b] : room_ahead_of(world, path, b);
    const float room_minus = std::min(y, room.x);
    const float room_plus = std::min(y, room.y);
    const float target = clampf(y * clampf(base.steer, -1.0f, 1.0f), -room_minus, room_plus);
    const float reach = lane_speed * dt;
    lane_memory = lane_memory + clampf(target - lane_memory, -reach, reach);

    const float v = kart_speed(kart);
    const float k = clampf(v / fast_speed, 1.0f, 80.0f);
    const float ahead_nodes = 0.12f * v / k / 20.0f;
    const std::int64_t m = ahead_nodes >= 0.0f ? std::llround(std::min(ahead_nodes, 18.0f)) : 0;
    const std::int64_t a = v <= fast_speed ? m : 0;

    const glm::vec2 facing{-std::sin(kart.yaw), -std::cos(kart.yaw)};
    const glm::vec2 dir_b = path.direction(b, 0, facing);
    const glm::vec2 h =
        try_normalize(dir_b + path.direction(b, a + 1, facing) + path.direction(b, a + 2, facing)).value_or(dir_b);
    const glm::vec2 normal{-h.y, h.x};
    const float off = glm::dot(p - q, normal);
    const float e = off - lane_memory;

    const float c = clampf(std::atan(15.0f * k * e / (30.0f + v)), -0.5f, 0.5f);
    const float desired = heading_of(h.x, h.y) + c;
    const float delta = wrap_angle(desired - (kart.yaw - kart.drift_angle));

    const float near_bend = signed_angle(dir_b, path.direction(b, 3, facing));
    float span = 0.0f;
    // Node j + 1 is where the segment from node j ends, on a loop and on an open path.
    for (std::int64_t j = 0; j < 3; ++j) span = span + path.segment_length(path.node(b, j));
    const float far_bend = signed_angle(h, path.direction(b, 2 * m + 6, facing));

    const float g = clampf((v - fast_speed) / fast_speed, 0.0f, 1.0f) * near_bend * v / std::max(span, 1.0f);
    const float yaw_rate = clampf(9.0f * std::sqrt(k) * delta - g, -5.0f * k, 5.0f * k);

    bool may_drift = kart.grounded && kart.spin <= 0.0f && kart.respawning <= 0.0f && !kart.finished &&
                     kart.ground != Ground::Offroad && base.brake == 0.0f;
    if (may_drift) may_drift = shape ? shape->clear_ahead[b] != 0 : clear_ahead_of(world, path, b);
    const float w = std::min(1.0f, std::max(0.0f, (v - 120.0f) / 160.0f));
    const float bend = std::fabs(far_bend);
    float drift_amount = 0.0f;
    if (may_drift && base.drift) {
        const float sigma = bend > 0.04f ? base::signum(far_bend) : base::signum(base.steer);
        drift_amount = -sigma * std::min(1.1f * bend + 0.35f, 0.85f) * w;
    } else if (may_drift && bend > 0.22f && v > 200.0f) {
        drift_amount = -base::signum(far_bend) * clampf(1.2f * bend + 0.1f, 0.4f, 0.65f) * w;
    }

    float pull_limit = std::fmin(0.33f * v, 120.0f * k);
    if (std::isnan(pull_limit)) pull_limit = 0.33f * v;
    const float u = clampf(6.0f * k * e, -pull_limit, pull_limit);

    KartInput out = base;
    out.yaw_rate = yaw_rate;
    if (bend > 0.9f && v > 260.0f && !kart.flying && !base.nitro) out.throttle = 0.0f;
    out.steer = kart.flying ? base.steer : clampf(-2.0f * delta, -1.0f, 1.0f);
    out.drift_amount = drift_amount;
    out.pull = {u * h.y, 0.0f, -u * h.x};
    out.drift = std::fabs(drift_amount) > 0.1f;
    return out;
}

KartInput autopilot_input(const RaceKart& kart, const world::CollisionWorld& world) {
    KartInput out;
    out.throttle = 1.0f;
    if (has_guide_frames(world) || world.nodes.empty()) return out;
    const float v = kart_speed(kart);
    const auto ahead = static_cast<std::int64_t>(clampf(v / 40.0f, 3.0f, 9.0f));
    const std::size_t node = world::clamp_path_index(world, kart.node);
    const glm::vec3 target = world.nodes[world::wrap_path_index(world, static_cast<std::int64_t>(node), ahead)];
    const float dx = target.x - kart.pos.x;
    const float dz = target.z - kart.pos.z;
    const float cs = std::cos(kart.yaw);
    const float sn = std::sin(kart.yaw);
    const float angle = std::atan2(dx * cs - dz * sn, -dx * sn - dz * cs);
    out.steer = clampf(2.5f * angle, -1.0f, 1.0f);
    if (std::fabs(angle) > 0.6f && v > 200.0f) {
        out.throttle = 0.0f;
        out.brake = 0.6f;
    }
    return out;
}

}  // namespace dunevar::kart
