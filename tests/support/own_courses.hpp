#pragma once
// A course source of the game's own courses, which need no cartridge data:
// Sky Circuit (22), Pacific Coast (23) and the Test track (24), built by the
// program's own builders. The names are the whole first-game list, so course
// indices and names read as the program's; every other index fails to build.
// For end-to-end server, race and benchmark runs without a ROM set.

#include <memory>
#include <string>
#include <vector>

#include "world/course_source.hpp"

namespace support {

class OwnCourses final : public dunevar::world::CourseSource {
public:
    std::string_view source_name() const override;
    std::string_view course_game_name(std::size_t index) const override;
    std::vector<std::string> course_names() const override;
    base::Result<dunevar::world::Course> build_course(std::size_t index) const override;
    std::uint32_t default_laps(std::size_t index) const override;
    std::shared_ptr<const dunevar::audio::SoundData> sound_data() const override { return nullptr; }
    std::shared_ptr<const dunevar::mk64::ItemBoxModel> item_box_model() const override { return nullptr; }
    std::shared_ptr<const dunevar::mk64::PropSet> prop_models() const override { return nullptr; }
    std::vector<dunevar::world::CarEntry> kart_sprites() const override { return {}; }
};

}  // namespace support
