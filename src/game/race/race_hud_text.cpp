/*
 * Composes the words of the race HUD from the current race and writes them into the text nodes.
 * update_race_hud bundles race, catalogue and course settings into a HudScene, and race_hud_text
 * picks the focus kart, checks its indices and passes it to the builder for the node's kind. An
 * empty string is the normal way to show nothing, so messages vanish once their condition ends.
 * The builders share race_time_text and ordinal_suffix for times and places.
 */
#include "game/race/race_hud_text.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "base/arith.hpp"
#include "base/text.hpp"
#include "kart/progress.hpp"
#include "race/standings.hpp"

namespace dunevar::game {
namespace {

using race::RaceKart;

// Tested against kart.flips to tell a curled ball from an ordinary flip.
constexpr std::uint32_t curled_bit = 0x80000000u;

// Changes ASCII letters only; other bytes, including those of multi-byte characters, pass through
// unchanged.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::size_t active_count(const race::Race& race) {
    return static_cast<std::size_t>(std::count(race.active.begin(), race.active.end(), true));
}

std::string_view class_name(network::Class c) {
    switch (c) {
        case network::Class::Cc50: return "50cc";
        case network::Class::Cc100: return "100cc";
        case network::Class::Cc150: return "150cc";
    }
    // Reached by a value outside the enumerators, which is shown as the fastest class.
    return "150cc";
}

std::string lap_line(const race::Race& race, const RaceKart& kart) {
    // kart.lap counts from zero. Widening to 64 bits before adding one keeps the largest lap
    // number from wrapping round to 0.
    const std::uint64_t lap = std::uint64_t{kart.lap} + 1;
    if (race.lap_target == kart::endless_laps) return fmt::format("LAP {} / INFINITE", lap);
    if (race.lap_target == 0) return "FREE DRIVE";
    // After the last lap of three, lap is 4 here and the minimum keeps the line at "LAP 3/3".
    return fmt::format("LAP {}/{}", std::min<std::uint64_t>(lap, race.lap_target), race.lap_target);
}

// The order sets the priority: track guidance hides the flight message, and flight hides the road
// lock state. With humans in the race the F8 hint gives way to the host's rule.
std::string_view mode_line(const HudScene& scene, const RaceKart& kart) {
    const world::CollisionWorld* world = scene.race.world.get();
    if (!world || world->nodes.empty()) return "";
    if (!world->frames.empty()) return "TEST: MAGNETIC TRACK GUIDANCE";
    if (kart.flying) return "FLIGHT LOCK ON";
    if (!scene.race.humans.empty()) return scene.road_lock ? "RACING LINE ON (HOST RULE)" : "RACING LINE OFF (HOST RULE)";
    return scene.road_lock ? "ROAD LOCK ON (F8)" : "ROAD LOCK OFF (F8)";
}

// The region of the course the kart drives through and how far along the
// course it is. Before the first checkpoint of the race a kart past the
// half-way node is still behind the line, at the start of the journey.
std::string journey(const world::CollisionWorld& world, const RaceKart& kart) {
    if (world.sections.empty()) return {};
    const std::size_t n = world.nodes.size();
    const std::uint64_t p = kart.node;
    const float f = static_cast<float>(p) / static_cast<float>(std::max<std::size_t>(n, 1));
    // With 200 nodes, a kart waiting on node 180 has f = 0.9, which becomes -0.1. The sum below is
    // then negative and progress starts at 0 instead of 90%.
    const float f_adjusted = (kart.checks == 0 && kart.lap == 0 && f > 0.5f) ? f - 1.0f : f;
    const std::uint64_t progress = static_cast<float>(kart.lap) + f_adjusted < 0.0f ? 0 : p;
    // Searching from the back finds the last section that starts at or before the kart, which
    // relies on sections being sorted by first node. If none starts that early, nothing is shown.
    for (auto it = world.sections.rbegin(); it != world.sections.rend(); ++it) {
        if (it->first_node > progress) continue;
        const float share = static_cast<float>(progress) / static_cast<float>(std::max<std::size_t>(n, 1)) * 100.0f;
        return fmt::format("\n\n{}\nJOURNEY {}%", upper(it->label), base::fixed(share, 0));
    }
    return {};
}

std::string status_text(const HudScene& scene, const RaceKart& kart, const world::CarEntry& car) {
    std::string text = fmt::format("{}\n{}\n{}\n\n{}  {}\n{} ({})", lap_line(scene.race, kart),
                                   race_time_text(scene.race.clock), mode_line(scene, kart),
                                   class_name(scene.race.class_), scene.course_label, upper(car.display_name),
                                   car.source);
    // The newest laps first. Laps whose times were not kept (a kart that
    // joined a race under way) still count in the numbering.
    const std::size_t stored = kart.lap_times.size();
    const std::uint64_t missing = kart.lap > stored ? kart.lap - stored : 0;
    // Runs down over at most three stored times. With lap 5 and two times kept, missing is 3, so
    // they are labelled Lap 5 and Lap 4. Testing i > 0 first ends the loop before the unsigned
    // index could wrap.
    for (std::size_t i = stored; i > 0 && stored - i < 3; --i) {
        text += fmt::format("\nLap {}  {}", i + missing, race_time_text(kart.lap_times[i - 1]));
    }
    if (scene.race.world) text += journey(*scene.race.world, kart);
    return text;
}

std::string place_speed_text(const HudScene& scene, std::size_t player, const RaceKart& kart) {
    std::string text;
    const std::size_t active = active_count(scene.race);
    // A place means nothing for a lone kart, so only the speed remains.
    if (active >= 2) {
        const std::size_t place = race::race_place(scene.race, player);
        text = fmt::format("{}{}/{}\n", place, ordinal_suffix(place), active);
    }
    // Velocity is scaled for display: a length of 200 reads as 70.
    text += base::fixed(glm::length(kart.vel) * 0.35f, 0);
    text += " MPH";
    return text;
}

// The first matching test wins, so their order is the priority: the countdown beats everything but
// loading, and a finished kart no longer shows stunts or respawns.
std::string centre_text(const HudScene& scene, std::size_t player, const RaceKart& kart) {
    const race::Race& race = scene.race;
    const float clock = race.clock;
    if (scene.settling) return {};
    // Rounding up makes -2.3 show 3, and the 1 stays until the clock reaches zero.
    if (clock < 0.0f) return base::display_f32(std::ceil(std::fabs(clock)));
    if (clock < 1.0f) return "GO!";
    if (kart.finished) {
        if (active_count(race) < 2) return "FINISH!";
        const std::size_t place = race::race_place(race, player);
        return fmt::format("FINISH!  {}{} place", place, ordinal_suffix(place));
    }
    if (kart.respawning > 0.0f) return "LAKITU!";
    if (kart.flip > 0.0f) {
        if (kart.flips & curled_bit) return "SPIN BALL!";
        return kart.backflip ? "SUPER FLIP!" : "SUPER ROLL!";
    }
    // A one-lap race has no such message because lap must be above zero. With a target of 3 it
    // appears when lap becomes 2, for the first two seconds after lap_start.
    if (race.lap_target != 0 && kart.lap != 0 && std::uint64_t{race.lap_target} == std::uint64_t{kart.lap} + 1 &&
        clock - kart.lap_start < 2.0f) {
        return "FINAL LAP";
    }
    return {};
}

std::string result_text(const HudScene& scene, std::size_t player, const RaceKart& kart) {
    if (!kart.finished) return {};
    float total = 0.0f;
    // The headline time is added up from the kart's stored laps, while the table rows below use
    // the finish value of each kart.
    for (float t : kart.lap_times) total += t;
    std::string text = fmt::format("\nYour time {}\n", race_time_text(base::fmax_nan(total, 0.0f)));
    const race::Race& race = scene.race;
    if (active_count(race) >= 2) {
        const std::vector<std::size_t> order = race::race_standings(race);
        for (std::size_t i = 0; i < order.size(); ++i) {
            const RaceKart& other = race.karts[order[i]];
            const std::size_t car = other.entry.car;
            // An unknown car leaves its name column blank, and the row keeps its place in the
            // standings.
            const std::string name = car < scene.cars.size() ? upper(scene.cars[car].display_name) : std::string();
            text += fmt::format("\n{:>2}. {:<14} {}{}", i + 1, name,
                                other.finish ? race_time_text(*other.finish) : std::string("racing..."),
                                order[i] == player ? "   < YOU" : "");
        }
    }
    text += race.humans.empty() ? "\n\nEnter: race again    Esc: menu"
                                : "\n\nNext race: lobby after all finish\nEsc: leave room";
    return text;
}

std::string banner_text(const RaceKart& kart) {
    // Nitro outranks a plain drift, and a drift counts only on the ground, so a kart sliding
    // through the air shows no drift text.
    if (kart.nitro) return kart.drifting && kart.grounded ? ">>> NITRO DRIFT <<<" : ">>> N I T R O <<<";
    if (kart.drifting && kart.grounded) return "~~ DRIFT ~~";
    return {};
}

}  // namespace

std::string race_time_text(float seconds) {
    const float t = base::fmax_nan(seconds, 0.0f);
    std::uint32_t minutes = base::sat_cast<std::uint32_t>(t / 60.0f);
    // Rounded to text before the minute check, because the carry depends on the rounded digits.
    // 65.5 s gives 1 minute and "5.50", which the final format pads to "1:05.50".
    std::string rest = base::fixed(std::fmod(t, 60.0f), 2);
    // 59.996 s rounds up to a whole minute: carry it instead of "0:60.00".
    if (rest == "60.00") {
        rest = "0.00";
        minutes = base::saturating_add(minutes, 1u);
    }
    return fmt::format("{}:{:0>5}", minutes, rest);
}

std::string_view ordinal_suffix(std::uint64_t n) {
    const std::uint64_t tens = n % 100;
    // 11, 12 and 13 take "th" despite their last digit. The test uses the last two digits, so 111
    // gives "111th" while 121 gives "121st".
    if (tens >= 11 && tens <= 13) return "th";
    switch (n % 10) {
        case 1: return "st";
        case 2: return "nd";
        case 3: return "rd";
        default: return "th";
    }
}

std::string race_hud_text(HudKind kind, const HudScene& scene) {
    const race::Race& race = scene.race;
    if (race.karts.empty()) return {};
    const std::size_t player = race::focus_kart(race);
    assert(player < race.karts.size());
    // The asserts vanish in builds with NDEBUG; these returns then keep a bad index from reading
    // outside the lists and leave the text blank.
    if (player >= race.karts.size()) return {};
    const RaceKart& kart = race.karts[player];
    assert(kart.entry.car < scene.cars.size() && "the race set-up gives every kart a catalogue car");
    if (kart.entry.car >= scene.cars.size()) return {};

    switch (kind) {
        case HudKind::Status: return status_text(scene, kart, scene.cars[kart.entry.car]);
        case HudKind::PlaceSpeed: return place_speed_text(scene, player, kart);
        case HudKind::Centre: return centre_text(scene, player, kart);
        case HudKind::Result: return result_text(scene, player, kart);
        case HudKind::Banner: return banner_text(kart);
    }
    return {};
}

void update_race_hud(engine::OptRes<ActiveRace> active, engine::Res<GameContent> content,
                     engine::OptRes<loading::TrackSpawnJob> track_job, engine::OptRes<loading::ItemBoxJob> box_job,
                     engine::OptRes<loading::LoadingProgress> progress, engine::Query<const Hud, engine::Text> texts) {
    if (!active) return;
    // The same conditions hold the race in control_player_car, so the frozen countdown stays
    // hidden until it can run.
    const bool settling = track_job || box_job || (progress && progress->active);
    const HudScene scene{active->race, content->cars, active->course_label, active->road_lock, settling};
    for (auto [hud, text] : texts) {
        std::string shown = race_hud_text(hud.kind, scene);
        // Text is replaced only when it differs, so unchanged nodes are not written to each frame.
        if (text.get().value != shown) text->value = std::move(shown);
    }
}

}  // namespace dunevar::game
