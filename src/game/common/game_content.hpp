#pragma once
// The game's content: what the cartridge images and the program's own
// vehicles give the game, built once at start and never changed. A car
// index anywhere in the game is a position in `cars`; a course index a
// position in `track_names`.

#include <memory>
#include <string>
#include <vector>

#include "world/car_entry.hpp"
#include "world/course_source.hpp"

namespace dunevar::cruisn {
class CarSource;
}

namespace dunevar::game {

struct GameContent {
    std::shared_ptr<const world::CourseSource> source;
    std::shared_ptr<const cruisn::CarSource> car_source;
    std::vector<std::string> track_names;  // in course-index order
    std::vector<world::CarEntry> cars;     // the vehicle catalogue in its fixed order
    std::shared_ptr<const mk64::ItemBoxModel> item_box;  // may be empty
};

}  // namespace dunevar::game
