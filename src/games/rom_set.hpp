#pragma once
// The combined course source over both cartridges: indices 0 to 24 go to the
// Mario Kart 64 side, 25 to 36 to the Cruis'n Exotica tracks. Built once at
// start from the two accepted images and read from several threads without
// locks: it never changes after construction.

#include <memory>

#include "games/cruisn/exotica.hpp"
#include "rom/rom_image.hpp"
#include "world/course_source.hpp"

namespace dunevar::games {

class RomSet final : public world::CourseSource {
public:
    RomSet(rom::RomImage mk64, std::shared_ptr<const cruisn::ExoticaData> exotica);

    std::string_view source_name() const override;
    std::string_view course_game_name(std::size_t index) const override;
    std::vector<std::string> course_names() const override;
    base::Result<world::Course> build_course(std::size_t index) const override;
    std::uint32_t default_laps(std::size_t index) const override;
    std::shared_ptr<const audio::SoundData> sound_data() const override;
    std::shared_ptr<const mk64::ItemBoxModel> item_box_model() const override;
    std::shared_ptr<const mk64::PropSet> prop_models() const override;
    std::vector<world::CarEntry> kart_sprites() const override;

    const rom::RomImage& mk64() const { return mk64_; }
    const std::shared_ptr<const cruisn::ExoticaData>& exotica() const { return exotica_; }

private:
    rom::RomImage mk64_;
    std::shared_ptr<const cruisn::ExoticaData> exotica_;
};

}  // namespace dunevar::games
