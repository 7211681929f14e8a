/*
 * Goes through the pairs of karts in the list and settles each by the first rule that applies:
 * skipped, spun out by a Star, flipped, or pushed apart with an exchange of momentum. Positions
 * and velocities are written straight into the karts, so a later pair works with what an earlier
 * one left. The distance is horizontal only; height merely decides whether two karts can touch.
 */
#include "kart/contacts.hpp"

#include <cmath>

#include "kart/flips.hpp"

namespace dunevar::kart {

namespace {

constexpr float vertical_tolerance = 14.0f;
constexpr float momentum_share = 0.6f;
constexpr float bump_speed = 40.0f;
constexpr float bump_time = 0.2f;

bool ready_to_flip(const RaceKart& k) {
    // A launched kart is no longer grounded, so it cannot be ready again in a later pair of the
    // same call.
    return k.grounded && (k.nitro || k.boost > 0.0f || k.wheelie > 0.0f);
}

}  // namespace

void spin_out_kart(RaceKart& kart) {
    kart.spin = spin_out_time;
    kart.flip = 0.0f;
    kart.boost = 0.0f;
    kart.mushroom = 0.0f;
    kart.wheelie = 0.0f;
}

void resolve_kart_contacts(std::span<RaceKart* const> karts, bool flip_rule, float strength) {
    for (std::size_t i = 0; i + 1 < karts.size(); ++i) {
        for (std::size_t j = i + 1; j < karts.size(); ++j) {
            RaceKart& a = *karts[i];
            RaceKart& b = *karts[j];
            if (a.respawning > 0.0f || b.respawning > 0.0f) continue;
            if (std::fabs(a.pos.y - b.pos.y) > vertical_tolerance) continue;
            if (a.ghost > 0.0f || b.ghost > 0.0f) continue;
            const float dx = b.pos.x - a.pos.x;
            const float dz = b.pos.z - a.pos.z;
            const float d = std::sqrt(dx * dx + dz * dz);
            // Written as a negated comparison so that a distance that is not a number also skips
            // the pair.
            if (!(d < contact_radius)) continue;

            if (a.star > 0.0f || b.star > 0.0f) {
                // A kart that is already spinning is left alone; otherwise lasting contact would
                // keep restarting its spin time.
                if (a.star > 0.0f && b.star <= 0.0f && b.spin <= 0.0f) spin_out_kart(b);
                if (b.star > 0.0f && a.star <= 0.0f && a.ghost <= 0.0f && a.respawning <= 0.0f && a.spin <= 0.0f) {
                    spin_out_kart(a);
                }
                continue;  // a Star passes through: no push
            }
            // Almost coinciding karts have no usable direction, and dividing by d below would blow
            // up.
            if (a.flip > 0.0f || b.flip > 0.0f || d < 0.001f) continue;

            if (flip_rule) {
                bool flipped = false;
                if (ready_to_flip(a)) {
                    launch_kart_flip(a, strength);
                    flipped = true;
                }
                if (ready_to_flip(b)) {
                    launch_kart_flip(b, strength);
                    flipped = true;
                }
                if (flipped) continue;
            }

            const float nx = dx / d;
            const float nz = dz / d;
            // At d = 10 the overlap is 8, so each kart moves 4 and they end exactly 18 apart.
            const float overlap = contact_radius - d;
            a.pos.x = a.pos.x - nx * overlap / 2.0f;
            a.pos.z = a.pos.z - nz * overlap / 2.0f;
            b.pos.x = b.pos.x + nx * overlap / 2.0f;
            b.pos.z = b.pos.z + nz * overlap / 2.0f;

            // Closing speed along the line from a to b; positive means approaching, so separating
            // karts keep their velocities. With a at 50 and b at rest, a drops to 20 and b gets
            // 30: the sum is kept, and 50 > 40 sets the bump timers.
            const float rel = (a.vel.x - b.vel.x) * nx + (a.vel.z - b.vel.z) * nz;
            if (rel > 0.0f) {
                a.vel.x = a.vel.x - nx * momentum_share * rel;
                a.vel.z = a.vel.z - nz * momentum_share * rel;
                b.vel.x = b.vel.x + nx * momentum_share * rel;
                b.vel.z = b.vel.z + nz * momentum_share * rel;
                if (rel > bump_speed) {
                    a.bump = bump_time;
                    b.bump = bump_time;
                }
            }
        }
    }
}

}  // namespace dunevar::kart
