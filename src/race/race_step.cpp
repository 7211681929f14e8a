/*
 * Moves a running race forward in time, with the Race object as the state its functions read and
 * write. advance_race adds a frame to the clock and cuts the part after zero into sub-steps, each
 * run by step_race. There the order matters: start positions and velocities are copied, the active
 * karts move one by one, contacts are settled on the moved field, and standings, items and shots
 * follow. The shot phase also gets the positions from before the move.
 */
#include "race/race_step.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <glm/geometric.hpp>

#include "base/arith.hpp"
#include "base/parse.hpp"
#include "items/item_phase.hpp"
#include "items/shot_motion.hpp"
#include "kart/computer_driver.hpp"
#include "kart/contacts.hpp"
#include "kart/flips.hpp"
#include "kart/kart_step.hpp"
#include "kart/progress.hpp"
#include "platform/env.hpp"
#include "race/computer_input.hpp"
#include "race/standings.hpp"

namespace dunevar::race {

namespace {

constexpr std::size_t min_driver_nodes = 8;       // more path nodes than this and the lane driver steers
constexpr float star_hold = 2.0f;                 // a permanent-Star kart never drops below this
constexpr float cruise_share = 0.55f;             // of top speed, for a finished kart
constexpr float cruise_throttle = 0.7f;
constexpr float contact_flip_after = 1.5f;        // seconds of race before contact flips count
constexpr float star_reach = 19.0f;               // a Star kart this close gets the credit for a spin

bool is_active(const Race& race, std::size_t i) {
    return i < race.active.size() && race.active[i];
}

// A finished kart rolls on slowly along its lane.
KartInput cruise_input(Race& race, RaceKart& k, float dt) {
    const world::CollisionWorld& world = *race.world;
    KartInput in;
    in.throttle = glm::length(k.vel) < cruise_share * k.entry.stats.top_speed ? cruise_throttle : 0.0f;
    if (world.nodes.size() > min_driver_nodes) {
        in = kart::drive_computer_kart(k, world, in, k.assist_memory, dt, path_memo(race).shape.get());
    }
    return in;
}

// A human kart's input, through the road assist when asked for or when the vehicle flies.
KartInput assisted(Race& race, RaceKart& k, const KartInput& input, bool assist, float dt) {
    const world::CollisionWorld& world = *race.world;
    if ((assist || k.entry.stats.flying) && world.nodes.size() > min_driver_nodes) {
        return kart::drive_computer_kart(k, world, input, k.assist_memory, dt, path_memo(race).shape.get());
    }
    return input;
}

void step_one_kart(Race& race, std::size_t i, FieldStart field, float focus_progress, float dt, float time,
                   const KartInput& local_input, bool assist) {
    RaceKart& k = race.karts[i];
    const world::CollisionWorld& world = *race.world;
    // i & 7 folds larger indices onto eight bits, so kart 9 shares bit 1 with kart 1.
    if ((race.star_mask & (1u << (i & 7))) != 0) k.star = base::fmax_nan(k.star, star_hold);

    if (k.finished) {
        KartInput in = cruise_input(race, k, dt);
        // The reduction goes into a copy. Scaling the entry itself would compound, leaving 0.3025
        // of the top speed after two sub-steps.
        Stats stats = k.entry.stats;
        stats.top_speed = stats.top_speed * cruise_share;
        kart::step_kart(k, in, stats, world, dt, time, race.lap_target);
        return;
    }

    KartInput in;
    Stats stats = k.entry.stats;
    // Stored input wins over the driver mode, so a kart in race.humans follows it even when its
    // mode is not Human. Only the computer branch replaces the stats.
    if (const auto human = race.humans.find(i); human != race.humans.end()) {
        in = assisted(race, k, human->second.input, human->second.lock, dt);
    } else if (k.driver == DriverMode::Human) {
        in = assisted(race, k, local_input, assist, dt);
    } else {
        in = computer_kart_input(race, i, field, time, dt);
        stats = computer_kart_stats(race, i, focus_progress);
    }

    in.drift_amount = in.drift_amount * race.drift;
    if (race.drift <= 0.0f) in.drift = false;
    // Only the four stunts exist; any other request byte asks for nothing.
    if (in.request <= static_cast<std::uint8_t>(kart::FlightStunt::Curl)) {
        kart::start_flight_stunt(k, static_cast<kart::FlightStunt>(in.request), race.stunt);
    }
    // Read before step_kart runs, so the take-off flip goes by the boost and Star held going into
    // the move. Nitro alone counts only with the brake fully off.
    const bool flip_allowed = (in.nitro && in.brake == 0.0f) || k.boost > 0.0f || k.star > 0.0f;

    const std::uint32_t lap = k.lap;
    const bool was_grounded = k.grounded;
    kart::step_kart(k, in, stats, world, dt, time, race.lap_target);
    kart::flip_on_take_off(k, was_grounded, flip_allowed, race.stunt);
    // Karts that had already finished returned above, so this catches the sub-step that ends the
    // kart's race. Lap times of 31, 30 and 29 seconds give a finish of 90.
    if (k.finished && k.lap != lap) {
        float total = 0.0f;
        for (float t : k.lap_times) total = total + t;
        k.finish = total;
    }
}

// Contacts between the active karts, and a Hit for every kart they spun.
void resolve_contacts(Race& race, float time) {
    // spin_before is indexed like race.karts and includes inactive karts, while field holds active
    // ones only. The pointers in field need race.karts to keep its size until the contacts are
    // resolved.
    std::vector<float> spin_before(race.karts.size());
    std::vector<RaceKart*> field;
    field.reserve(race.karts.size());
    for (std::size_t i = 0; i < race.karts.size(); ++i) {
        spin_before[i] = race.karts[i].spin;
        if (is_active(race, i)) field.push_back(&race.karts[i]);
    }
    kart::resolve_kart_contacts(field, time > contact_flip_after, race.stunt);
    for (std::size_t j = 0; j < race.karts.size(); ++j) {
        // A Hit needs a spin that starts in this sub-step: going from 0 to 1.2 counts, going from
        // 0.8 to 1.2 does not.
        if (!(spin_before[j] <= 0.0f && race.karts[j].spin > 0.0f)) continue;
        std::optional<std::uint64_t> by;
        // The first Star kart by index gets the credit, not the nearest: kart 2 at 18 units beats
        // kart 5 at 4. With none in reach, by stays empty.
        for (std::size_t k = 0; k < race.karts.size(); ++k) {
            if (k == j || !(race.karts[k].star > 0.0f)) continue;
            if (glm::length(race.karts[k].pos - race.karts[j].pos) <= star_reach) {
                by = k;
                break;
            }
        }
        race.events.push_back(network::item_event::Hit{j, by});
    }
}

// The DUNEVAR_GIVE hook: an item code 0..255 for the focus kart whenever it
// holds nothing and no roulette runs.
void give_debug_item(Race& race, std::size_t focus) {
    const std::optional<std::string> text = platform::env_var("DUNEVAR_GIVE");
    if (!text || focus >= race.items.size()) return;
    const std::optional<std::uint8_t> code = base::parse_u8(*text);
    if (!code) return;
    network::Held& held = race.items[focus];
    if (held.item != items::item::none || held.roulette > 0.0f) return;
    held.item = *code;
    held.count = *code == items::item::triple_green || *code == items::item::triple_red ? 3 : 1;
}

}  // namespace

float fastest_kart_speed(const Race& race) {
    float fastest = 1.0f;
    for (const RaceKart& k : race.karts) {
        const float v = glm::length(k.vel);
        if (std::isfinite(v) && v > fastest) fastest = v;
    }
    return fastest;
}

float sub_step_length(float remaining, float fastest) {
    // The travel limit takes over above 4800 units per second, since 20 / 4800 is 1/240. At 9600
    // the step is at most 1/480 of a second.
    return std::min({remaining, max_sub_step_travel / fastest, max_sub_step});
}

std::uint32_t advance_race(Race& race, float frame_dt, KartInput local_input, bool assist) {
    // A NaN added to the clock would stay there, so the frame is turned away before the clock is
    // touched.
    if (!std::isfinite(frame_dt)) return 0;
    const float old = race.clock;
    race.clock = old + frame_dt;
    if (!(race.clock > 0.0f)) return 0;
    // Trims the part before zero: from a clock of -0.010, a frame of 0.016 leaves 0.006 seconds,
    // run as sub-steps of about 0.0042 and 0.0018.
    float remaining = race.clock - std::max(old, 0.0f);
    std::uint32_t steps = 0;
    while (remaining > dropped_remainder && steps < max_sub_steps) {
        const float step = sub_step_length(remaining, fastest_kart_speed(race));
        step_race(race, step, race.clock - remaining, local_input, assist);
        local_input.request = kart::no_stunt_request;
        remaining = remaining - step;
        ++steps;
    }
    return steps;
}

void step_race(Race& race, float dt, float time, const KartInput& local_input, bool assist) {
    // As the kart step does: a step that is not a finite time of 0 or more changes nothing.
    if (!race.world || race.karts.empty() || !std::isfinite(dt) || dt < 0.0f) return;
    const std::size_t count = race.karts.size();
    const std::size_t focus = focus_kart(race);
    const float focus_progress = focus < count ? kart::race_progress(race.karts[focus], *race.world) : 0.0f;

    std::vector<glm::vec3> start_pos(count);
    std::vector<glm::vec3> start_vel(count);
    for (std::size_t i = 0; i < count; ++i) {
        start_pos[i] = race.karts[i].pos;
        start_vel[i] = race.karts[i].vel;
    }
    const FieldStart field{start_pos, start_vel};

    for (std::size_t i = 0; i < count; ++i) {
        if (is_active(race, i)) step_one_kart(race, i, field, focus_progress, dt, time, local_input, assist);
    }
    resolve_contacts(race, time);

    // A size mismatch empties the held items of the whole field. It is settled here so that the
    // item hook and both item phases find one slot per kart.
    if (race.items.size() != count) race.items.assign(count, network::Held{});
    const std::vector<std::size_t> standings = race_standings(race);
    give_debug_item(race, focus);

    std::vector<items::ItemButtons> buttons(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (const auto human = race.humans.find(i); human != race.humans.end()) {
            buttons[i] = {human->second.input.item, human->second.input.rear};
        } else if (i == focus) {
            // Local buttons go by focus rather than by driver mode, and stored input again comes
            // first. The remaining karts keep default buttons.
            buttons[i] = {local_input.item, local_input.rear};
        }
    }
    const items::ItemRace view = item_view(race);
    items::run_item_phase(view, standings, buttons, dt);
    items::run_shot_phase(view, start_pos, dt);
}

}  // namespace dunevar::race
