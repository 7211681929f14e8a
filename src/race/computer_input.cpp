/*
 * Works out one computer kart's input for a step and scales its stats. The input starts from a
 * travel frame (forward, up, side) and a weaving lane target, which is bent around the nearest
 * kart ahead; nitro is then added and the lane driver has the last word. On a guided course the
 * input is returned before the nitro and lane driver steps. Other karts are seen as they stood at
 * the start of the step, so the order in which karts are worked out does not change what they see.
 * Dodge state, nitro timer and lane memory stay on the kart between calls, and the floor answers
 * in the race's path memo.
 */
#include "race/computer_input.hpp"

#include <cmath>
#include <optional>

#include <glm/geometric.hpp>

#include "base/arith.hpp"
#include "kart/computer_driver.hpp"
#include "kart/guided.hpp"
#include "kart/motion_math.hpp"
#include "kart/progress.hpp"
#include "kart/units.hpp"
#include "world/queries.hpp"

namespace dunevar::race {

namespace {

constexpr float weave_rate = 0.35f;       // radians of lane weave per second
constexpr float flying_weave = 0.03f;
constexpr float driving_weave = 0.25f;
constexpr float swerve = 0.9f;            // steer added to pass the kart ahead
constexpr float dodge_time = 1.1f;        // seconds a flier holds its dodge
constexpr float nitro_burst_end = 1.6f;   // the nitro timer runs from its wait to this
constexpr float nitro_speed = 200.0f;     // no nitro below this speed
constexpr float edge_drop = 25.0f;        // a floor further below the path point than this is a drop
constexpr float guided_steer = 0.65f;     // steer scale on a guided course
constexpr std::size_t min_driver_nodes = 8;

float class_factor(Class c) {
    switch (c) {
        case Class::Cc50: return 0.8f;
        case Class::Cc100: return 0.9f;
        default: return 0.985f;
    }
}

float difficulty_factor(AiDifficulty d) {
    switch (d) {
        case AiDifficulty::Easy: return 0.72f;
        case AiDifficulty::Hard: return 1.12f;
        case AiDifficulty::Expert: return 1.25f;
        default: return 1.0f;
    }
}

// Nearest kart ahead of kart i within its lookout: lateral offset and distance ahead.
struct Ahead {
    float lateral = 0.0f;
    float ahead = 0.0f;
};

std::optional<Ahead> nearest_ahead(std::size_t i, FieldStart field, glm::vec3 dir, glm::vec3 up, glm::vec3 side,
                                   bool flying) {
    const glm::vec3 me = field.pos[i];
    const float speed = glm::length(field.vel[i]);
    // A flier looks further ahead the faster it goes: 160 units at speed 1000, but at least 90 and
    // at most 220. A driving kart has a fixed lookout of 70 instead.
    const float look = kart::clampf(speed * 0.16f, 90.0f, 220.0f);
    std::optional<Ahead> best;
    for (std::size_t k = 0; k < field.pos.size(); ++k) {
        if (k == i) continue;
        const glm::vec3 d = field.pos[k] - me;
        // Karts more than 18 units above or below, measured along up, are no obstacle.
        if (std::fabs(glm::dot(d, up)) > 18.0f) continue;
        const float lateral = glm::dot(d, side);
        const float ahead = glm::dot(d, dir);
        bool candidate = false;
        if (!flying) {
            candidate = ahead > 0.0f && ahead < 70.0f && std::fabs(lateral) < 16.0f;
        } else {
            // A flier leaves alone a kart it is not gaining on by more than 12, unless that kart
            // is closer than 28 units. The speeds are compared as lengths, whatever their
            // directions.
            const bool closing = speed - glm::length(field.vel[k]) > 12.0f || ahead < 28.0f;
            candidate = ahead > 0.0f && ahead < look && closing && std::fabs(lateral) < 34.0f;
        }
        if (candidate && (!best || ahead < best->ahead)) best = Ahead{lateral, ahead};
    }
    return best;
}

// True when the path a few nodes ahead has no floor, a boost pad or a drop
// under it: the kart then keeps to the racing line.
bool road_drops_after(const world::CollisionWorld& world, std::size_t node) {
    for (std::int64_t off = 3; off <= 15; off += 3) {
        const glm::vec3 p = world.nodes[world::wrap_path_index(world, static_cast<std::int64_t>(node), off)];
        // Nodes 3, 6, 9, 12 and 15 ahead are probed. The search starts 20 above the path point so
        // that a floor slightly higher than the path is still found. With the point at height 100,
        // a floor at 70 is a drop (30 > 25) and one at 80 is not.
        const world::FloorHit hit = world::floor_below(world, p.x, p.z, p.y + 20.0f);
        if (!hit.found() || kart::ground_of(hit.ground) == network::Ground::Boost || p.y - hit.height > edge_drop) {
            return true;
        }
    }
    return false;
}

// road_drops_after for the kart's node, through the race's memo.
bool road_drops_ahead(PathMemo& memo, const RaceKart& k) {
    const world::CollisionWorld& world = *memo.world;
    const std::size_t node = world::clamp_path_index(world, k.node);
    std::uint8_t& answer = memo.drops[node];
    // The reference writes the answer back into the memo, so the floor is searched once per node
    // and later karts at that node reuse it. The memo must come from path_memo, which sizes drops
    // to the path.
    if (answer == 0) answer = road_drops_after(world, node) ? 2 : 1;
    return answer == 2;
}

}  // namespace

std::uint16_t nitro_hash(std::uint32_t seed, float time) {
    // Time counts in tenths of a second, so 12.31 and 12.34 both become 123 and give the same hash
    // for one seed.
    const std::uint32_t ts = base::wrapping_mul(base::sat_cast<std::uint32_t>(time * 10.0f), 0x9E3779B9u);
    std::uint32_t x = seed ^ ts;
    x ^= x >> 15;
    x = base::wrapping_mul(x, 0x2C1B3C6Du);
    x ^= x >> 12;
    return static_cast<std::uint16_t>(x & 0xFFFFu);
}

KartInput computer_kart_input(Race& race, std::size_t i, FieldStart field, float time, float dt) {
    RaceKart& k = race.karts[i];
    const world::CollisionWorld& world = *race.world;
    const bool flying = k.flying;
    const bool guided = kart::has_guide_frames(world);

    glm::vec2 heading{-std::sin(k.yaw), -std::cos(k.yaw)};
    const glm::vec2 planar{k.vel.x, k.vel.z};
    const float inv = 1.0f / glm::length(planar);
    // At a standstill inv is infinite and isnormal refuses it, so the heading stays the one taken
    // from the yaw instead of becoming NaN.
    if (std::isnormal(inv)) heading = planar * inv;
    glm::vec3 dir{heading.x, 0.0f, heading.y};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    // A guided course can tilt, so offsets to other karts are measured in the path's forward
    // direction and the kart's own up, not on the flat.
    if (guided) {
        dir = world.frames[world::clamp_path_index(world, k.node)].forward;
        up = k.up;
    }
    const glm::vec3 side = kart::normalize_or(glm::cross(dir, up), glm::vec3{1.0f, 0.0f, 0.0f});

    const float lane_base = flying ? computer_lane(i, true) : k.lane;
    const float amplitude = flying ? flying_weave : driving_weave;
    // A driving kart with lane -0.55 drifts between -0.80 and -0.30, one full swing taking about
    // 18 s; a flier moves by 0.03 at most. The phase keeps karts from weaving in step.
    const float target = lane_base + amplitude * std::sin(k.phase + time * weave_rate);
    const std::optional<Ahead> ahead = nearest_ahead(i, field, dir, up, side, flying);

    float steer = target;
    if (!flying) {
        // The swerve goes to the side away from the kart ahead: with a target of 0.25 and that
        // kart on the positive side, the steer becomes -0.65.
        if (ahead) steer = ahead->lateral > 0.0f ? std::max(target - swerve, -1.0f) : std::min(target + swerve, 1.0f);
    } else if (k.driver == DriverMode::Dodge && k.dodge_until > time) {
        steer = k.dodge_steer;
    } else if (ahead) {
        // Almost dead ahead, the sign of the offset says little, so the flier dodges toward the
        // side its own lane lies on.
        if (std::fabs(ahead->lateral) < 1.0f) {
            steer = lane_base < 0.0f ? -1.0f : 1.0f;
        } else {
            steer = -base::signum(ahead->lateral);
        }
        k.driver = DriverMode::Dodge;
        k.dodge_steer = steer;
        k.dodge_until = time + dodge_time;
    } else {
        k.driver = DriverMode::Cruise;
    }

    KartInput in;
    in.throttle = 1.0f;
    in.request = kart::no_stunt_request;
    if (guided) {
        in.steer = flying ? kart::clampf(steer, -1.0f, 1.0f) : steer * guided_steer;
        return in;
    }

    const std::size_t n = world.nodes.size();
    PathMemo& memo = path_memo(race);
    // Zero steer also cancels a swerve chosen above. The node count is tested first, so a world
    // without a path is never looked up in the memo.
    if (!flying && n >= 9 && road_drops_ahead(memo, k)) steer = 0.0f;

    k.boost_timer = k.boost_timer + dt;
    // The timer waits below zero, fires above it and starts over past 1.6. A hash of 0 sets it to
    // -3, 13107 to -4 and 65535 to -8. It runs on while the kart is too slow for nitro, so such a
    // burst is lost, not saved up.
    if (k.boost_timer > nitro_burst_end) {
        const float h = static_cast<float>(nitro_hash(k.seed, time));
        k.boost_timer = -(3.0f + 5.0f * h / 65535.0f);
    }
    in.nitro = k.boost_timer > 0.0f && glm::length(k.vel) > nitro_speed;
    in.steer = kart::clampf(steer, -1.0f, 1.0f);

    if (n > min_driver_nodes) {
        in = kart::drive_computer_kart(k, world, in, k.cpu_memory, dt, memo.shape.get());
        // The lane driver's input replaces the one built here; where it has let go of the
        // throttle, nitro is dropped too.
        in.nitro = in.nitro && in.throttle > 0.0f;
    }
    return in;
}

Stats computer_kart_stats(const Race& race, std::size_t i, float focus_progress) {
    const RaceKart& k = race.karts[i];
    Stats s = k.entry.stats;
    float band = 1.0f;
    // A flier in the 150 class gets neither rubber band nor class factor; difficulty still
    // applies.
    if (!(race.class_ == Class::Cc150 && s.flying)) {
        const float progress = kart::race_progress(k, *race.world);
        // A kart 0.2 of progress ahead of the focus gets 1 - 0.07 = 0.93, one 0.2 behind gets
        // 1.07. The limits 0.86 and 1.1 apply before the class factor is multiplied in.
        band = kart::clampf(1.0f + (progress - focus_progress) * -0.35f, 0.86f, 1.1f) * class_factor(race.class_);
    }
    const float difficulty = difficulty_factor(race.difficulty);
    s.top_speed = s.top_speed * band * difficulty;
    // The band can slow acceleration but not raise it, so a kart that is behind catches up by top
    // speed alone.
    s.acceleration = s.acceleration * std::min(band, 1.0f) * difficulty;
    return s;
}

}  // namespace dunevar::race
