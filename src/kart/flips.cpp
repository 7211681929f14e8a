/*
 * Changes a kart's state for tricks and for switching between driving and flight, turns its yaw
 * and up vector into a rotation, and recognises double-taps. Flips and stunts share the flip
 * timer, the push along the motion and the packed `flips` word, whose top bit says curled. The
 * timer is only started here, and a running one blocks another flip. Take-off and landing both
 * drop the car, as the two modes move the kart differently.
 */
#include "kart/flips.hpp"

#include <bit>
#include <cmath>
#include <optional>

#include <glm/geometric.hpp>

#include "base/arith.hpp"
#include "kart/units.hpp"
#include "world/queries.hpp"

namespace dunevar::kart {

namespace {

constexpr float push_speed = 90.0f;   // course units per second along the motion
constexpr float push_boost = 0.65f;   // seconds of boost a pushed flip gives

std::optional<glm::vec3> try_normalize(glm::vec3 v) {
    // A zero vector gives an infinite inverse and an infinite one gives zero; both end as no
    // direction, and callers supply their own fallback.
    const float inv = 1.0f / glm::length(v);
    if (!std::isfinite(inv) || !(inv > 0.0f)) return std::nullopt;
    return v * inv;
}

// Flip direction from the position's bit patterns and the flip counter.
bool hashed_backflip(glm::vec3 pos, std::uint32_t flips) {
    // Using the raw bits makes the choice repeatable: the same position and counter give the same
    // direction, with no random state to keep.
    const std::uint32_t x = std::bit_cast<std::uint32_t>(pos.x);
    const std::uint32_t z = std::bit_cast<std::uint32_t>(pos.z);
    std::uint32_t h = flips * 0x9E3779B9u + (std::rotl(z, 13) ^ x);
    h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
    return (((h >> 12) ^ h) & 1u) != 0;
}

}  // namespace

bool start_flight_stunt(RaceKart& kart, FlightStunt stunt, float strength) {
    if (stunt == FlightStunt::Curl) {
        const bool curled = (kart.flips & curled_flag) != 0;
        if (kart.flying || !(kart.spin <= 0.0f) || !(kart.respawning <= 0.0f) || kart.finished) return false;
        // Curling has to wait for a running flip to end, but uncurling is allowed during one.
        if (!(kart.flip <= 0.0f || curled)) return false;
        kart.flips ^= curled_flag;
        kart.wheelie = 0.0f;
        return true;
    }
    if (!kart.flying || !(kart.flip <= 0.0f) || !(kart.spin <= 0.0f) || !(kart.respawning <= 0.0f) ||
        kart.finished) {
        return false;
    }
    kart.flip = flip_time;
    kart.wheelie = 0.0f;
    kart.backflip = stunt == FlightStunt::Backflip;
    // Bit 0 marks a right roll; bits 1..30 count stunts; the curled flag clears.
    kart.flips = ((kart.flips + 2u) & 0x7FFFFFFEu) | (stunt == FlightStunt::RollRight ? 1u : 0u);
    // The push follows the full velocity, climb or descent included, whereas launch_kart_flip uses
    // only its horizontal part.
    const glm::vec3 dir = try_normalize(kart.vel).value_or(facing(kart.yaw));
    kart.vel = kart.vel + dir * push_speed * strength;
    // Taking the larger value keeps a longer boost that is already running.
    if (strength > 0.0f) kart.boost = base::fmax_nan(kart.boost, push_boost);
    return true;
}

void launch_kart_flip(RaceKart& kart, float strength) {
    if (!(kart.flip <= 0.0f) || !(kart.respawning <= 0.0f)) return;
    kart.flip = flip_time;
    kart.wheelie = 0.0f;
    kart.side_stale = true;
    // The mask stops a full count from carrying into the curled bit, which is put back unchanged:
    // 0x7FFFFFFF wraps to 0.
    kart.flips = ((kart.flips + 1u) & 0x7FFFFFFFu) | (kart.flips & curled_flag);
    // Must follow the counter update, since the new count feeds the hash and can change the result
    // at an unchanged position.
    kart.backflip = hashed_backflip(kart.pos, kart.flips);
    const glm::vec3 dir =
        try_normalize(glm::vec3{kart.vel.x, 0.0f, kart.vel.z}).value_or(facing(kart.yaw));
    kart.vel.x = kart.vel.x + dir.x * push_speed * strength;
    kart.vel.z = kart.vel.z + dir.z * push_speed * strength;
    if (strength > 0.0f) kart.boost = base::fmax_nan(kart.boost, push_boost);
    // A kart already rising faster than 330 keeps its speed.
    kart.vel.y = base::fmax_nan(kart.vel.y, 330.0f);
    kart.grounded = false;
}

bool flip_on_take_off(RaceKart& kart, bool was_grounded, bool allowed, float strength) {
    if (kart.grounded || kart.finished || kart.flying || !was_grounded || !allowed) return false;
    // These include the refusals of launch_kart_flip, so the launch below cannot silently do
    // nothing while true is returned. The spin test is extra.
    if (!(kart.flip <= 0.0f) || !(kart.respawning <= 0.0f) || !(kart.spin <= 0.0f)) return false;
    const float vy = kart.vel.y;
    const bool stale = kart.side_stale;
    launch_kart_flip(kart, strength);
    // The launch has overwritten both values, so they are put back afterwards; the kart keeps the
    // jump it really made.
    kart.vel.y = vy;
    kart.side_stale = stale;
    return true;
}

void take_off_kart(RaceKart& kart) {
    if (kart.flying) return;
    kart.flying = true;
    kart.grounded = false;
    // Must be read before the height is raised, because flight measures its altitude from this
    // ground.
    kart.flight_ground = kart.pos.y;
    kart.pos.y = kart.pos.y + kart.flight_altitude;
    kart.car.reset();
}

void land_flying_kart(RaceKart& kart, const world::CollisionWorld& world) {
    if (!kart.flying) return;
    // The path height is the fallback for a missing floor, and the last flight ground the fallback
    // for a node outside the path.
    float g = kart.node < world.nodes.size() ? world.nodes[kart.node].y : kart.flight_ground;
    const world::FloorHit hit = world::floor_below(world, kart.pos.x, kart.pos.z, g + 40.0f);
    if (hit.found()) g = hit.height;
    kart.pos.y = g;
    kart.flying = false;
    kart.grounded = true;
    kart.vel.y = 0.0f;
    kart.up = {0.0f, 1.0f, 0.0f};
    kart.flight_pitch = 0.0f;
    kart.flight_bank = 0.0f;
    kart.car.reset();
}

glm::quat kart_rotation(const RaceKart& kart) {
    const glm::quat turn{std::cos(kart.yaw / 2.0f), 0.0f, std::sin(kart.yaw / 2.0f), 0.0f};  // w, x, y, z
    const glm::vec3 from{0.0f, 1.0f, 0.0f};
    glm::quat arc{1.0f, 0.0f, 0.0f, 0.0f};
    if (const auto to = try_normalize(kart.up)) {
        const float d = glm::dot(from, *to);
        // For opposite vectors the cross product vanishes and 1 + d is near zero, so the general
        // formula has no axis to normalize.
        if (d < -1.0f + 1.0e-6f) {
            arc = glm::quat{0.0f, 1.0f, 0.0f, 0.0f};  // half turn about +x
        } else if (d <= 1.0f - 1.0e-6f) {
            const glm::vec3 c = glm::cross(from, *to);
            // Normalizing (1 + d, cross) gives the shortest turn without trigonometry. For up =
            // (1, 0, 0) it is (1, 0, 0, -1) before scaling, a quarter turn about -z.
            arc = glm::normalize(glm::quat{1.0f + d, c.x, c.y, c.z});
        }
    }
    return arc * turn;
}

std::uint8_t detect_double_tap(DoubleTapState& state, const std::array<bool, 3>& buttons, double time,
                               bool enabled) {
    std::uint8_t result = no_double_tap;
    if (!enabled) {
        state.armed = {};
    } else {
        for (std::uint8_t c = 0; c < 3; ++c) {
            // Only the change from released to pressed counts, so holding a button is one tap.
            if (!buttons[c] || state.previous[c]) continue;
            const double since = time - state.first_tap[c];
            // Taps at 10.0 and 10.2 match and disarm the channel, so a third tap starts afresh. A
            // second tap at 10.5 is too late and becomes a new first tap. A clock that went back
            // also re-arms.
            if (state.armed[c] && since >= 0.0 && since <= double_tap_window) {
                state.armed[c] = false;
                result = c;
            } else {
                state.armed[c] = true;
                state.first_tap[c] = time;
            }
        }
    }
    // Updated even while disabled, so a button held when detection is enabled does not count as a
    // fresh press.
    state.previous = buttons;
    return result;
}

}  // namespace dunevar::kart
