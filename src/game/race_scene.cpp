/*
 * Works out the values a race is set up with: sky mode, seed and dome colour, fog range, labels,
 * roster, rules and a particle picture. A local race goes from race_lineup, which yields catalogue
 * indices, through local_roster to apply_local_race_rules; an online one uses online_roster and
 * apply_online_race_rules with the session's values. No state is kept here: results are returned
 * or written to the race passed in. Both rule functions read the kart count, so the karts must
 * already be in the race.
 */
#include "game/race_scene.hpp"

#include <algorithm>
#include <cmath>

#include "base/parse.hpp"
#include "lineup/lineup.hpp"
#include "race/vehicle_catalogue.hpp"

namespace dunevar::game {
namespace {

constexpr float dome_radius = 18000.0f;

// Undoes the sRGB curve, straight near black and a power above it; 0.5 becomes about 0.214.
float linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

glm::vec3 linear(glm::vec3 c) { return {linear(c.x), linear(c.y), linear(c.z)}; }

}  // namespace

std::uint8_t race_sky_mode(std::uint64_t course, std::uint8_t requested) {
    // Zero asks for the course's own mode; other requests win unchanged. With 0, course 10 gives 2
    // and course 11 gives 1.
    if (requested != 0) return requested;
    static constexpr std::uint64_t space_courses[] = {2, 3, 10, 13, 14, 16, 19};
    const bool space = std::find(std::begin(space_courses), std::end(space_courses), course) != std::end(space_courses);
    return space ? 2 : 1;
}

std::uint64_t sky_seed(std::uint64_t course) { return course * 7 + 3; }

glm::vec4 classic_dome_color(float y, glm::vec3 zenith, glm::vec3 horizon, glm::vec3 below) {
    const glm::vec3 z = linear(zenith), h = linear(horizon), b = linear(below);
    const float f = y / dome_radius;
    // The root makes the colour leave the horizon quickly: at f = 0.09 it is already 0.3 of the
    // way to the zenith. Below, the blend is full at f = -0.25 and min holds it there.
    const glm::vec3 c = f >= 0.0f ? h + (z - h) * std::sqrt(f) : h + (b - h) * std::min(-4.0f * f, 1.0f);
    return {c, 1.0f};
}

std::string race_game_label(std::uint64_t course, std::string_view game_name) {
    if (course == 22) return "Custom sky track";
    if (course == 23) return "Custom Pacific coast";
    return std::string(game_name);
}

std::string race_course_label(std::string_view name, std::string_view game_label) {
    return std::string(name) + "  (" + std::string(game_label) + ")";
}

std::pair<float, float> race_fog_range(std::uint64_t course) {
    if (course >= 21 && course <= 24) return {8000.0f, 32000.0f};
    return {3500.0f, 16000.0f};
}

std::vector<std::size_t> race_lineup(std::span<const world::CarEntry> catalogue, std::size_t car, std::uint64_t seed) {
    const std::vector<std::string_view> ids = lineup::catalogue_ids(catalogue);
    const std::size_t excluded[] = {car};
    std::vector<std::size_t> cars = lineup::build_lineup(ids, excluded, race_opponents, seed);
    // The player's car is kept out of the picks, then placed behind the opponents. min keeps the
    // insert position valid when the line-up came back shorter than race_opponents.
    cars.insert(cars.begin() + static_cast<std::ptrdiff_t>(std::min(race_opponents, cars.size())), car);
    return cars;
}

std::vector<kart::RaceEntry> local_roster(std::span<const std::size_t> lineup,
                                          std::span<const world::CarEntry> catalogue, float speed_mph) {
    std::vector<kart::RaceEntry> roster;
    roster.reserve(lineup.size());
    for (std::size_t car : lineup) roster.push_back({car, race::scale_car_performance(catalogue[car], speed_mph)});
    return roster;
}

std::optional<std::vector<kart::RaceEntry>> online_roster(const network::RaceConfig& config,
                                                          std::span<const world::CarEntry> catalogue) {
    std::vector<kart::RaceEntry> roster;
    roster.reserve(config.cars.size());
    for (const network::ConfigCar& car : config.cars) {
        const auto it = std::find_if(catalogue.begin(), catalogue.end(),
                                     [&](const world::CarEntry& e) { return e.id == car.id; });
        // One id missing from the catalogue rejects the whole roster, so entries stay in step with
        // config.cars.
        if (it == catalogue.end()) return std::nullopt;
        // The distance from begin is this catalogue's index for the id, while the stats come from
        // the config, not the local entry.
        roster.push_back({static_cast<std::uint64_t>(it - catalogue.begin()), car.stats});
    }
    return roster;
}

std::optional<std::uint64_t> shot_start_node(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return base::parse_u64(*text);
}

std::uint8_t local_star_mask(network::StarTarget target, std::size_t player, std::size_t karts) {
    const auto bit = static_cast<std::uint8_t>(1u << (player & 7));
    std::uint8_t mask = 0;
    switch (target) {
        case network::StarTarget::Off: mask = 0; break;
        case network::StarTarget::Everyone: mask = 0xFF; break;
        case network::StarTarget::Humans: mask = bit; break;
        case network::StarTarget::Ai: mask = static_cast<std::uint8_t>(~bit); break;
        case network::StarTarget::Host: mask = player < 8 ? bit : 0; break;
    }
    // Clears bits with no kart behind them. Player 2 with target Ai gives 0xFB, and four karts cut
    // that to 0x0B; eight or more need no cut.
    if (karts < 8) mask &= static_cast<std::uint8_t>((1u << karts) - 1);
    return mask;
}

std::size_t player_slot(const race::Race& race) { return race::focus_kart(race); }

void apply_local_race_rules(race::Race& race, const GameSettings& settings) {
    if (race.lap_target != 0) race.lap_target = race::lap_target_of(settings.laps, race.lap_target);
    race.difficulty = settings.ai_difficulty;
    race::set_star_mask(race, local_star_mask(settings.permanent_star, player_slot(race), race.karts.size()));
    race.drift = settings.drift;
    race.stunt = settings.stunt_boost;
}

void apply_online_race_rules(race::Race& race, const network::ClientSession& session) {
    race.lap_target = race::lap_target_of(session.laps, race.lap_target);
    race.difficulty = session.ai_difficulty;
    race::set_star_mask(race, session.star_mask);
    if (session.config) {
        race.drift = session.config->drift;
        race.stunt = session.config->stunt;
    }
    // Without a usable slot the rules above still hold, but focus, driver and active flags stay as
    // they were.
    if (!session.slot || *session.slot >= race.karts.size()) return;
    const std::size_t slot = *session.slot;
    race.focus = slot;
    race.karts[slot].driver = kart::DriverMode::Human;
    if (session.lobby) {
        const network::LobbyState& lobby = *session.lobby;
        // With ai on, every kart takes part; otherwise just those whose index is a member's slot.
        // Members in slots 0 and 2 leave the other karts inactive.
        race.active.assign(race.karts.size(), false);
        for (std::size_t i = 0; i < race.karts.size(); ++i) {
            race.active[i] = lobby.config.ai || std::any_of(lobby.members.begin(), lobby.members.end(),
                                                            [&](const network::LobbyMember& m) { return m.slot == i; });
        }
    }
    kart::KartInput neutral;
    neutral.request = kart::no_stunt_request;
    race::set_kart_input(race, slot, neutral, true);
}

std::vector<std::uint8_t> particle_texels() {
    constexpr int size = 64;
    std::vector<std::uint8_t> texels(size * size * 4, 255);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float u = ((static_cast<float>(x) + 0.5f) / size) * 2.0f - 1.0f;
            const float v = ((static_cast<float>(y) + 0.5f) / size) * 2.0f - 1.0f;
            const float d = std::sqrt(u * u + v * v);
            // d passes 1 in the corners, where the clamp gives alpha 0 and keeps pow off negative
            // bases. At d = 0.5 alpha is 0.5^1.6 * 255, cut to 84.
            const float a = std::pow(std::clamp(1.0f - d, 0.0f, 1.0f), 1.6f) * 255.0f;
            texels[static_cast<std::size_t>((y * size + x) * 4 + 3)] = static_cast<std::uint8_t>(a);
        }
    }
    return texels;
}

}  // namespace dunevar::game
