/*
 * Takes a room from lobby to race and back. A launch checks the members, makes sure the configured
 * course is the loaded one, runs the same reset as a return to the lobby and then marks the room
 * launched. The reset picks computer cars for the slots nobody holds, builds a new race from the
 * configured cars and swaps it in for the old one. The course has to be in place before the reset,
 * which treats a missing world as a fault. Built courses and build errors are shared between rooms
 * through a cache guarded by a mutex.
 */
#include "network/rooms/lobby.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "base/fault.hpp"
#include "kart/progress.hpp"
#include "lineup/lineup.hpp"
#include "network/rooms/roster.hpp"
#include "network/rooms/rules.hpp"

namespace dunevar::rooms {

namespace {

constexpr float countdown = 3.0f;

// The imported characters race as computer cars only when every member's build shows them.
struct CharacterCar {
    std::string_view id;
    bool Capabilities::*flag;
};
constexpr CharacterCar character_cars[] = {
    {"SHADOW", &Capabilities::shadow},
    {"DEVILJIN", &Capabilities::devil_jin},
    {"FLASH", &Capabilities::flash},
};

// Catalogue indices the computer line-up must not pick: the cars in the members' slots, and the
// imported characters that some member's build cannot show.
std::vector<std::size_t> excluded_cars(const Room& room, std::span<const world::CarEntry> catalogue) {
    const std::vector<std::uint64_t> slots = member_slots(room.members);
    std::vector<std::size_t> excluded = resolve_slot_cars(slots, room.config.cars, catalogue);
    for (const CharacterCar& c : character_cars) {
        // std::all_of is true for an empty range, so an empty room is ruled out first; with no
        // member to vouch for them, all three characters are excluded.
        const bool all_show = !room.members.empty() &&
                              std::all_of(room.members.begin(), room.members.end(),
                                          [&](const auto& m) { return m.second.can.*c.flag; });
        if (all_show) continue;
        if (const auto index = catalogue_index(catalogue, c.id)) excluded.push_back(*index);
    }
    return excluded;
}

// Without a world the track's own lap count is passed on as 0.
std::uint32_t lap_target(const Room& room) {
    return race::lap_target_of(room.laps, room.world ? room.world->laps : 0);
}

bool all_members(const Room& room, bool Capabilities::*flag) {
    return std::all_of(room.members.begin(), room.members.end(), [&](const auto& m) { return m.second.can.*flag; });
}

}  // namespace

base::Status ensure_room_course(Room& room) {
    // A matching index is not enough: a room can carry the index of its course and still have no
    // world, and then the course has to be fetched.
    if (room.config.course == room.loaded_course && room.world) return base::ok();
    if (!room.source) return base::fail("choose a race course");
    if (!room.course_cache) room.course_cache = std::make_shared<CourseCache>();
    race::ServerCourse loaded;
    {
        // The lock stays held during the build, so two rooms that want the same course cannot both
        // build it; the second waits here and then finds the stored result.
        std::lock_guard<std::mutex> hold(room.course_cache->lock);
        auto& courses = room.course_cache->courses;
        auto& failures = room.course_cache->failures;
        if (const auto hit = courses.find(room.config.course); hit != courses.end()) {
            loaded = hit->second;
        } else if (const auto failed = failures.find(room.config.course); failed != failures.end()) {
            return failed->second;
        } else {
            // Courses come from the player's cartridges, so a course that
            // fails once fails every time: its error is kept, not rebuilt.
            auto course = room.source->build_course(room.config.course);
            if (!course.ok()) return failures.emplace(room.config.course, course.take_error()).first->second;
            if (course->path.empty() || course->laps == 0) {
                return failures.emplace(room.config.course, base::fail("choose a race course")).first->second;
            }
            loaded = race::server_course(std::move(*course));
            courses.emplace(room.config.course, loaded);
        }
    }
    // Nothing below can fail, so the room changes from the old course to the new one as a whole.
    // The boxes are moved out of a local copy, which leaves the cached course intact for other
    // rooms.
    room.world = loaded.world;
    room.race.world = loaded.world;
    room.box_positions = std::move(loaded.boxes);
    room.box_index = std::move(loaded.box_index);
    // One cooldown per box of the new course, all 0, so the step finds a matching entry for each
    // box.
    room.cooldowns.assign(room.box_positions.size(), 0.0f);
    room.loaded_course = room.config.course;
    return base::ok();
}

// The free slots' cars are written into the configuration first, because the new race is built
// from it. The flags are cleared next, and the race is replaced only after it has been set up
// completely.
void return_room_to_lobby(Room& room) {
    // Every entry point (greetings, line-ups, the template, restored rooms)
    // keeps the catalogue and the eight configured cars in place.
    if (!room.catalogue || room.catalogue->empty() || room.config.cars.size() != room_slots || !room.world) {
        base::fault("a room without its catalogue, cars or course");
    }
    const std::span<const world::CarEntry> catalogue(*room.catalogue);

    const std::vector<std::size_t> excluded = excluded_cars(room, catalogue);
    // Calling an empty std::function throws, so a room without its own seed source takes the
    // shared one.
    const std::uint64_t seed = room.next_seed ? room.next_seed() : lineup::next_lineup_seed();
    const std::vector<bool> held = held_slots(room.members, 0, room_slots);
    const std::size_t free = static_cast<std::size_t>(std::count(held.begin(), held.end(), false));
    const std::vector<std::string_view> ids = lineup::catalogue_ids(catalogue);
    const std::vector<std::size_t> lineup = lineup::build_lineup(ids, excluded, free, seed);
    std::size_t next = 0;
    // With slots 0 and 2 held, six cars are asked for, and they go in order to slots 1, 3, 4, 5, 6
    // and 7. If the line-up comes back shorter, the remaining free slots keep the cars they had.
    for (std::size_t slot = 0; slot < room_slots && next < lineup.size(); ++slot) {
        if (held[slot]) continue;
        const world::CarEntry& car = catalogue[lineup[next++]];
        room.config.cars[slot] = network::ConfigCar{car.id, room_car_stats(car, room.config.speed)};
    }

    room.round += 1;
    room.launched = false;
    room.started = false;
    room.load_wait = 0.0f;
    for (auto& [id, m] : room.members) {
        m.loaded = false;
        m.lobby_ready = false;
    }

    auto roster = resolve_car_ids(room.config.cars, catalogue);
    if (!roster.ok()) base::fault("a room car outside the catalogue: " + roster.error().short_form());
    auto fresh = race::new_race(room.world, *roster, room.config.class_, countdown);
    if (!fresh.ok()) base::fault("a room race that cannot be set up: " + fresh.error().short_form());
    race::Race& race = *fresh;
    // Taken from the old race before the assignment to room.race below discards it.
    race.item_tables = std::move(room.race.item_tables);
    race.difficulty = room.difficulty;
    race.lap_target = lap_target(room);
    // 0xFF sets the bits of all eight slots. The Star for everyone needs both endless laps and the
    // permanent rule; otherwise the new race begins with an empty mask.
    const bool star_everyone = race.lap_target == kart::endless_laps && room.permanent_star;
    race::set_star_mask(race, star_everyone ? 0xFF : 0);
    race.focus = 0;
    // With eight karts, 8 > 7 and kart 7 goes to the computer. This must precede the loop over the
    // members, or a member in slot 7 would lose the kart it was just given.
    if (race.karts.size() > room_slots - 1) race::hand_kart_to_computer(race, room_slots - 1);
    for (const auto& [id, m] : room.members) {
        if (m.slot < race.karts.size()) race::set_kart_input(race, m.slot, race::KartInput{}, room.config.road_lock);
    }
    race.drift = room.config.drift;
    race.stunt = room.config.stunt;
    room.race = std::move(race);
    room.finish_wait = 0.0f;
    std::fill(room.cooldowns.begin(), room.cooldowns.end(), 0.0f);

    refresh_room_slots(room);
    broadcast_room_rules(room);
    // The round was raised above, so the first reset of a new room takes it from 0 to 1 and prints
    // race 2.
    console_line(room.console.get(), "Returned to lobby for race {}\n", room.round + 1);
}

// Refusals before the course load are silent. The cheap checks come first, so a launch that cannot
// take effect builds neither a course nor a race.
void launch_room(Room& room, ClientId client) {
    // A launch soon after the last one is ignored as a refused one is.
    if (room.host != client || room.launched || room.launch_wait > 0.0f) return;
    for (const auto& [id, m] : room.members) {
        if (!m.lobby_ready) return;
    }
    if (custom_lap_rule(room.laps) && !all_members(room, &Capabilities::laps)) return;
    if (targets_some_karts(room.target) && !all_members(room, &Capabilities::stars)) return;
    if (auto loaded = ensure_room_course(room); !loaded.ok()) {
        send_to(room, client, network::server::Error{loaded.error().short_form()});
        return;
    }
    return_room_to_lobby(room);
    // Set after the reset, which clears it. The rules are broadcast once more because the reset
    // asked for its broadcast while the room still counted as being in the lobby.
    room.launched = true;
    room.launch_wait = launch_spacing;
    for (auto& [id, m] : room.members) m.loaded = false;
    broadcast_room_rules(room);
}

}  // namespace dunevar::rooms
