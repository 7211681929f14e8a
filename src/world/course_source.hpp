#pragma once
// The one way the rest of the program reaches cartridge content: names the
// courses, builds any of them on demand and hands out the Mario Kart 64 sound
// data, item-box model, prop models and kart sprites. Immutable once made and
// read from several threads at once; every call builds its result afresh and
// the caller keeps it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "world/car_entry.hpp"
#include "world/course.hpp"

namespace dunevar::audio {
struct SoundData;
}
namespace dunevar::mk64 {
struct ItemBoxModel;
struct PropSet;
}

namespace dunevar::world {

// Course indices: 0 to 24 the Mario Kart 64 side, 25 to 36 the Cruis'n
// Exotica tracks.
inline constexpr std::size_t first_exotica_course = 25;

// The operations keep this order wherever they are listed.
class CourseSource {
public:
    virtual ~CourseSource() = default;

    virtual std::string_view source_name() const = 0;
    // The game a course comes from.
    virtual std::string_view course_game_name(std::size_t index) const = 0;
    // Every course's name; the position is the course index.
    virtual std::vector<std::string> course_names() const = 0;
    virtual base::Result<Course> build_course(std::size_t index) const = 0;
    // The built course's lap count, without building it.
    virtual std::uint32_t default_laps(std::size_t index) const = 0;
    // Null where the content cannot be decoded.
    virtual std::shared_ptr<const audio::SoundData> sound_data() const = 0;
    virtual std::shared_ptr<const mk64::ItemBoxModel> item_box_model() const = 0;
    virtual std::shared_ptr<const mk64::PropSet> prop_models() const = 0;
    // One entry per driver whose sprites decode, in driver order.
    virtual std::vector<CarEntry> kart_sprites() const = 0;
};

}  // namespace dunevar::world
