/*
 * Builds a room by checking the server's template, deriving a fresh race from it and moving the
 * parts into a Room. The template is left unchanged, so it can serve for further rooms, and the
 * checks come before the cache is touched.
 */
#include "network/rooms/room.hpp"

#include <utility>

#include "lineup/lineup.hpp"
#include "network/rooms/roster.hpp"

namespace dunevar::rooms {

base::Result<Room> new_room_race(const race::ServerRaceWorld& tmpl, std::shared_ptr<CourseCache> cache) {
    if (!tmpl.catalogue) return base::fail("a room needs the vehicle catalogue");
    if (tmpl.config.cars.size() != room_slots) {
        return base::fail("a room races {} cars, not {}", room_slots, tmpl.config.cars.size());
    }
    // A car the catalogue does not know would race as some other entry.
    TRY_STATUS(resolve_car_ids(tmpl.config.cars, *tmpl.catalogue));
    TRY_ASSIGN(race::ServerRaceWorld fresh, race::new_room_race(tmpl));

    if (!cache) cache = std::make_shared<CourseCache>();
    {
        std::lock_guard<std::mutex> hold(cache->lock);
        // try_emplace keeps an entry that is already there, so later rooms from the same template
        // do not replace the course that earlier ones share. The lock is needed because other
        // rooms may use the cache.
        cache->courses.try_emplace(tmpl.course_index, race::ServerCourse{tmpl.world, tmpl.box_positions, tmpl.box_index});
    }

    Room room;
    room.race = std::move(fresh.race);
    room.config = std::move(fresh.config);
    room.box_positions = std::move(fresh.box_positions);
    room.box_index = std::move(fresh.box_index);
    room.cooldowns = std::move(fresh.cooldowns);
    room.world = std::move(fresh.world);
    room.catalogue = std::move(fresh.catalogue);
    room.source = std::move(fresh.source);
    room.course_cache = std::move(cache);
    room.loaded_course = fresh.course_index;
    room.next_seed = [] { return lineup::next_lineup_seed(); };
    return room;
}

}  // namespace dunevar::rooms
