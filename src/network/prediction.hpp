#pragma once
// Local prediction and remote smoothing on the client. The local kart is
// advanced at once with the player's input, each input is kept until the
// server acknowledges it, and after each snapshot the unacknowledged ones are
// replayed on top of the server's state. The other karts ease towards where
// the last snapshot says they are, extrapolated by their velocity.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

#include "network/client_session.hpp"
#include "race/race.hpp"

namespace dunevar::network {

inline constexpr float prediction_span_cap = 0.05f;     // seconds one call predicts at most
inline constexpr float prediction_rest = 0.000001f;     // seconds left over that are not stepped
inline constexpr float snap_distance = 300.0f;          // course units; nearer corrections are not shown at once
inline constexpr float smoothing_rate = 30.0f;          // per second
inline constexpr float extrapolation_cap = 0.1f;        // seconds a target is carried on by its velocity
inline constexpr std::size_t pending_input_limit = 120; // unacknowledged inputs kept
inline constexpr float star_hold = 2.0f;                // seconds a permanent-Star kart never drops below

// Advances kart `index` of the client's race by `span` seconds (at most
// prediction_span_cap) with one set of controls, in sub-steps of at most
// 1/240 s and 20 course units. Road lock and flying vehicles drive through
// the computer driver with `side` as its lane memory. Returns the number of
// sub-steps; an index outside the race or a race without a world steps nothing.
std::uint32_t step_predicted_kart(race::Race& race, std::size_t index, const Controls& controls, float span,
                                  float& side);

// Appends an input and drops the oldest until pending_input_limit remain.
void push_pending_input(std::deque<PendingInput>& ring, const PendingInput& input);

// Drops the inputs the acknowledgement covers from the front: those whose
// sequence number is not after `ack`, with wrapping 32-bit sequence numbers.
void drop_acknowledged_inputs(std::deque<PendingInput>& ring, std::uint32_t ack);

// Whether a kart keeps its displayed position after a snapshot moved it from
// `before` to `after`: a correction shorter than snap_distance is smoothed.
bool keeps_displayed_position(glm::vec3 before, glm::vec3 after);

// One frame of smoothing with the frame time `dt` and `elapsed` seconds since
// the snapshot (already capped): every kart that has a target, but `skip`,
// moves towards target + velocity x elapsed by 1 - e^(-30 dt).
void smooth_remote_karts(race::Race& race, std::span<const RemoteTarget> targets, float elapsed, float dt,
                         std::optional<std::size_t> skip);

}  // namespace dunevar::network
