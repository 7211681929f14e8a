#pragma once
// Course and car sources whose answers a test sets field by field, for the
// modes that walk a whole source (ROM check, export) without building
// cartridge images. Unset operations answer with nothing: no courses, no
// sound data, no item box, no karts, no cars.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "games/cruisn/cars.hpp"
#include "world/course_source.hpp"

namespace support {

// A catalogue entry with an id and display name, and optionally a cartridge
// car model or kart frames; every other field at its default.
inline dunevar::world::CarEntry fake_car(std::string id, std::string name = {},
                                         std::shared_ptr<const dunevar::world::DecodedModel> model = nullptr,
                                         std::shared_ptr<const dunevar::world::KartSprites> sprites = nullptr) {
    dunevar::world::CarEntry e;
    e.id = std::move(id);
    e.display_name = std::move(name);
    e.exotica_model = std::move(model);
    e.rom_kart = std::move(sprites);
    return e;
}

class FakeCourseSource final : public dunevar::world::CourseSource {
public:
    std::vector<std::string> names;
    // Called with the index; unset: every course fails with "no course here".
    std::function<base::Result<dunevar::world::Course>(std::size_t)> build;
    std::shared_ptr<const dunevar::audio::SoundData> sound;
    std::shared_ptr<const dunevar::mk64::ItemBoxModel> item_box;
    std::vector<dunevar::world::CarEntry> karts;
    mutable std::vector<std::size_t> built;  // indices asked for, in order

    std::string_view source_name() const override { return "fake"; }
    std::string_view course_game_name(std::size_t) const override { return "fake"; }
    std::vector<std::string> course_names() const override { return names; }
    base::Result<dunevar::world::Course> build_course(std::size_t index) const override {
        built.push_back(index);
        if (!build) return base::fail("no course here");
        return build(index);
    }
    std::uint32_t default_laps(std::size_t) const override { return 1; }
    std::shared_ptr<const dunevar::audio::SoundData> sound_data() const override { return sound; }
    std::shared_ptr<const dunevar::mk64::ItemBoxModel> item_box_model() const override { return item_box; }
    std::shared_ptr<const dunevar::mk64::PropSet> prop_models() const override { return nullptr; }
    std::vector<dunevar::world::CarEntry> kart_sprites() const override { return karts; }
};

class FakeCarSource final : public dunevar::cruisn::CarSource {
public:
    std::vector<dunevar::world::CarEntry> cars;

    std::string_view car_source_name() const override { return "fake"; }
    std::vector<dunevar::world::CarEntry> source_cars() const override { return cars; }
};

}  // namespace support
