#pragma once
// The race world of the dedicated server: one template built at start
// (course, collision world, vehicle catalogue, a computer line-up and the
// configuration every new room starts from) and a fresh race for each room
// made from it. The room's own state beyond its race (members, mailbox,
// timers) is the room server's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "base/result.hpp"
#include "race/race.hpp"
#include "wire/lobby_records.hpp"
#include "world/car_entry.hpp"
#include "world/course_source.hpp"

namespace dunevar::cruisn {
class CarSource;
}

namespace dunevar::race {

inline constexpr std::size_t room_karts = 8;

// The item boxes of a course bucketed by 64-unit ground cells, so the room
// step asks only the boxes near each kart rather than every box of the
// course (a sky course has thousands).
class ItemBoxIndex {
public:
    ItemBoxIndex() = default;
    explicit ItemBoxIndex(std::span<const glm::vec3> boxes);

    std::size_t size() const { return count_; }

    // Appends to `out` every box whose ground distance to (x, z) can be
    // below `reach` (and perhaps a few more), in no particular order.
    // Positions too far out for the cells to be exact give every box.
    void near(float x, float z, float reach, std::vector<std::uint32_t>& out) const;

private:
    struct Entry {
        std::uint64_t cell = 0;  // x cell in the high half, z cell in the low
        std::uint32_t box = 0;

        bool operator<(const Entry& o) const { return cell != o.cell ? cell < o.cell : box < o.box; }
    };
    std::vector<Entry> entries_;  // sorted by cell
    std::size_t count_ = 0;
};

struct ServerRaceWorld {
    Race race;
    network::RaceConfig config;  // what a new room starts from
    std::shared_ptr<const std::vector<world::CarEntry>> catalogue;
    std::shared_ptr<const world::CollisionWorld> world;
    std::shared_ptr<const world::CourseSource> source;
    std::size_t course_index = 0;
    std::vector<glm::vec3> box_positions;  // item boxes, on the floor
    std::shared_ptr<const ItemBoxIndex> box_index;  // of box_positions
    std::vector<float> cooldowns;          // seconds until each box is back; 0 = there
};

// A built course as a server keeps it: the collision world, shared from
// here on, and the item boxes dropped onto its floor. Everything drawn is let go.
struct ServerCourse {
    std::shared_ptr<const world::CollisionWorld> world;
    std::vector<glm::vec3> boxes;
    std::shared_ptr<const ItemBoxIndex> box_index;  // of boxes
};

ServerCourse server_course(world::Course course);

// The server's race on course `course_index` at a speed cap of `speed` MPH
// (200..20,000), with eight computer drivers whose cars `build_lineup`
// draws with `lineup_seed`. Fails with "speed must be 200..20,000 MPH"
// before building anything, with the course source's build error, or with
// "server needs a race course" for a course without path or laps.
base::Result<ServerRaceWorld> prepare_server_race(std::shared_ptr<const world::CourseSource> source,
                                                  const cruisn::CarSource& cars, std::size_t course_index,
                                                  float speed, std::uint64_t lineup_seed);

// The same over the catalogue `catalogue` makes, called once the course has
// been built: the server's own is build_vehicle_catalogue of the car source
// and the course source; tests of the rooms pass small ones.
using CatalogueMaker = std::function<std::vector<world::CarEntry>()>;
base::Result<ServerRaceWorld> prepare_server_race(std::shared_ptr<const world::CourseSource> source,
                                                  const CatalogueMaker& catalogue, std::size_t course_index,
                                                  float speed, std::uint64_t lineup_seed);

// prepare_server_race with a seed from the clock and the process's set-up
// counter, so two starts in the same nanosecond still differ.
base::Result<ServerRaceWorld> prepare_server_race(std::shared_ptr<const world::CourseSource> source,
                                                  const cruisn::CarSource& cars, std::size_t course_index,
                                                  float speed);

// A fresh room race from the template: its configured cars on the start
// grid with the countdown running, all eight computer-driven, every item box
// present. A configured car id the catalogue lacks races as catalogue entry
// 0 with its configured stats.
base::Result<ServerRaceWorld> new_room_race(const ServerRaceWorld& tmpl);

// The cartridge's two item tables from the course source's prop set (human
// players' rows, then computer drivers'); nothing when it has no prop set.
std::optional<ItemTables> course_item_tables(const world::CourseSource& source);

}  // namespace dunevar::race
