/*
 * Keeps the client's karts moving between snapshots. One kart is stepped through the kart physics,
 * while a queue holds the inputs to replay, oldest first: new ones go in at the back and
 * acknowledged ones leave at the front.
 */
#include "network/prediction.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "base/arith.hpp"
#include "kart/computer_driver.hpp"
#include "kart/flips.hpp"
#include "kart/kart_step.hpp"
#include "race/race_step.hpp"

namespace dunevar::network {

namespace {

bool is_active(const race::Race& race, std::size_t i) {
    return i < race.active.size() && race.active[i];
}

}  // namespace

std::uint32_t step_predicted_kart(race::Race& race, std::size_t index, const Controls& controls, float span,
                                  float& side) {
    // Without the finite test an infinite span would be capped to 0.05 s and stepped like real
    // time.
    if (index >= race.karts.size() || !race.world || !std::isfinite(span)) return 0;
    race::RaceKart& k = race.karts[index];
    const world::CollisionWorld& world = *race.world;
    // The index is tested before the shift, which is undefined for 32 and above.
    const bool star_held = index < 8 && (race.star_mask & (1u << index)) != 0 && is_active(race, index);

    float remaining = std::min(span, prediction_span_cap);
    std::uint32_t steps = 0;
    // A kart moving absurdly fast would shrink the sub-step without bound;
    // the race step's sub-step limit ends such a span early.
    while (remaining > prediction_rest && steps < race::max_sub_steps) {
        const float speed = glm::length(k.vel);
        // A speed below 1 or not finite counts as 1, so the sub-step rule gets a usable number.
        const float h = race::sub_step_length(remaining, std::isfinite(speed) && speed > 1.0f ? speed : 1.0f);

        kart::KartInput in = race::controls_input(controls);
        if (controls.lock || k.entry.stats.flying) in = kart::drive_computer_kart(k, world, in, side, h);

        if (star_held) k.star = base::fmax_nan(k.star, star_hold);
        // Both values are taken before step_kart, which may change them; the flip needs the state
        // at take-off.
        const bool was_grounded = k.grounded;
        const bool boosting = (in.nitro && in.brake == 0.0f) || k.boost > 0.0f || k.star > 0.0f;
        kart::step_kart(k, in, k.entry.stats, world, h, race.clock, race.lap_target);
        kart::flip_on_take_off(k, was_grounded, boosting, race.stunt);

        remaining = remaining - h;
        ++steps;
    }
    return steps;
}

void push_pending_input(std::deque<PendingInput>& ring, const PendingInput& input) {
    ring.push_back(input);
    while (ring.size() > pending_input_limit) ring.pop_front();
}

// The signed difference survives the wrap: ack 2 against seq 4294967295 gives 3, so the input
// goes; ack 5 against seq 7 gives -2, so it stays and the loop ends.
void drop_acknowledged_inputs(std::deque<PendingInput>& ring, std::uint32_t ack) {
    while (!ring.empty() && static_cast<std::int32_t>(ack - ring.front().seq) >= 0) ring.pop_front();
}

bool keeps_displayed_position(glm::vec3 before, glm::vec3 after) {
    return glm::length(after - before) < snap_distance;
}

void smooth_remote_karts(race::Race& race, std::span<const RemoteTarget> targets, float elapsed, float dt,
                         std::optional<std::size_t> skip) {
    // The exponential makes the easing independent of the frame rate: for a fixed goal, two frames
    // of 1/60 s leave the same share of the old position, e^-1, as one of 1/30 s.
    const float a = std::exp(-smoothing_rate * dt);
    const std::size_t n = std::min(targets.size(), race.karts.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (skip && *skip == k) continue;
        const glm::vec3 goal = targets[k].position + targets[k].velocity * elapsed;
        race::RaceKart& kart = race.karts[k];
        kart.pos = kart.pos * a + goal * (1.0f - a);
    }
}

}  // namespace dunevar::network
