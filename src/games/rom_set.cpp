/*
 * Answers course queries by sending each index to one of two games, split at
 * world::first_exotica_course, and extracts sounds, models and sprites from the Mario Kart 64
 * image. Nothing is cached here: each call builds its result anew from the two stored images.
 */
#include "games/rom_set.hpp"

#include <utility>

#include "audio/sound_data.hpp"
#include "games/cruisn/tracks.hpp"
#include "games/mk64/build.hpp"
#include "games/mk64/catalogue.hpp"
#include "games/mk64/karts.hpp"
#include "games/mk64/props.hpp"

namespace dunevar::games {

RomSet::RomSet(rom::RomImage mk64, std::shared_ptr<const cruisn::ExoticaData> exotica)
    : mk64_(std::move(mk64)), exotica_(std::move(exotica)) {}

std::string_view RomSet::source_name() const { return "Mario Kart 64 / Cruis'n Exotica"; }

std::string_view RomSet::course_game_name(std::size_t index) const {
    return index < world::first_exotica_course ? "Mario Kart 64" : "Cruis'n Exotica";
}

std::vector<std::string> RomSet::course_names() const {
    std::vector<std::string> names = mk64::mk64_course_names();
    // The Exotica names must follow the Mario Kart 64 names, because a name's position is the
    // index that build_course takes.
    for (std::string& name : cruisn::exotica_course_names()) names.push_back(std::move(name));
    return names;
}

base::Result<world::Course> RomSet::build_course(std::size_t index) const {
    if (index < world::first_exotica_course) return mk64::build_mk64_course(&mk64_, index);
    // The Exotica side counts its tracks from 0, hence the subtraction. exotica_ must not be null
    // for these indices.
    return cruisn::build_exotica_course(exotica_->image.data, index - world::first_exotica_course);
}

std::uint32_t RomSet::default_laps(std::size_t index) const {
    // This bound also keeps the MK64_COURSES lookup in range; battle courses get 0 laps.
    if (index >= mk64::mk64_rom_course_count) return 1;
    return mk64::MK64_COURSES[index].battle ? 0 : 3;
}

std::shared_ptr<const audio::SoundData> RomSet::sound_data() const {
    auto data = audio::load_mk64_sound_data(mk64_.data);
    if (!data.ok()) return nullptr;
    return std::make_shared<const audio::SoundData>(std::move(data).value());
}

std::shared_ptr<const mk64::ItemBoxModel> RomSet::item_box_model() const {
    auto model = mk64::build_item_box_model(mk64_);
    if (!model) return nullptr;
    return std::make_shared<const mk64::ItemBoxModel>(std::move(*model));
}

std::shared_ptr<const mk64::PropSet> RomSet::prop_models() const {
    auto props = mk64::build_prop_models(mk64_);
    if (!props) return nullptr;
    return std::make_shared<const mk64::PropSet>(std::move(*props));
}

std::vector<world::CarEntry> RomSet::kart_sprites() const {
    std::vector<world::CarEntry> karts;
    // A driver whose sprites cannot be extracted is skipped, so a position in the result need not
    // equal the driver number: if driver 2 fails, driver 3 lands at index 2.
    for (std::size_t driver = 0; driver < mk64::kart_driver_count; ++driver)
        if (auto kart = mk64::extract_kart_sprites(mk64_, driver)) karts.push_back(std::move(*kart));
    return karts;
}

}  // namespace dunevar::games
