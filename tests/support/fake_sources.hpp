#pragma once
// A course source and a car source for server and room tests, without any
// cartridge: kit-loop courses, the Test course (24), arenas, courses that
// fail to build, and a catalogue with the special vehicles the rooms gate;
// and FakeCourseSource / FakeCarSource, whose answers a test sets.
// Header-only; a user links dunevar_mk64 (the Test course) and dunevar_cruisn.

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "games/cruisn/cars.hpp"
#include "games/mk64/build.hpp"
#include "games/mk64/catalogue.hpp"
#include "support/worlds.hpp"
#include "world/course_source.hpp"

namespace support {

inline dunevar::world::CarEntry fake_car(std::string id, float top_speed, bool flying = false) {
    dunevar::world::CarEntry e;
    e.id = std::move(id);
    e.top_speed = top_speed;
    e.acceleration = 0.6f * top_speed;
    e.grip = 0.94f;
    e.steering = 2.3f;
    e.flying = flying;
    return e;
}

// Plain cars, the flying Arwings and the three imported characters, so
// every car gate has something to gate. Without `fliers` no car flies.
class FakeCars final : public dunevar::cruisn::CarSource {
public:
    explicit FakeCars(bool fliers = true) : fliers_(fliers) {}
    std::string_view car_source_name() const override { return "fake"; }
    std::vector<dunevar::world::CarEntry> source_cars() const override {
        std::vector<dunevar::world::CarEntry> cars{fake_car("CAR_A", 560.0f), fake_car("CAR_B", 580.0f),
                                                   fake_car("CAR_C", 600.0f), fake_car("SHADOW", 590.0f),
                                                   fake_car("DEVILJIN", 570.0f), fake_car("FLASH", 610.0f)};
        if (fliers_) {
            cars.push_back(fake_car("ARWING", 600.0f, true));
            cars.push_back(fake_car("ARWING_RED_BLACK", 600.0f, true));
            cars.push_back(fake_car("ARWING_BLUE_RED", 600.0f, true));
        }
        return cars;
    }

private:
    bool fliers_;
};

// Courses 0..36 by name. 16..19 are arenas without a path, 5 fails to
// build, 6 has a path but no laps, 24 is the Test course; every other index
// is a kit loop of radius 300 (three laps) with two item boxes hanging 5
// above the floor at (300, 0) and (0, 300).
class FakeCourses final : public dunevar::world::CourseSource {
public:
    mutable std::atomic<int> builds{0};

    std::string_view source_name() const override { return "fake"; }
    std::string_view course_game_name(std::size_t) const override { return "Fake"; }
    std::vector<std::string> course_names() const override {
        std::vector<std::string> names;
        for (int i = 0; i < 37; ++i) names.push_back("Course " + std::to_string(i));
        return names;
    }
    ::base::Result<dunevar::world::Course> build_course(std::size_t index) const override {
        ++builds;
        std::vector<dunevar::world::CollisionTri> floor;
        push_floor_rect(floor, -500.0f, -500.0f, 500.0f, 500.0f, 0.0f);
        if (index == 24) return dunevar::mk64::build_mk64_course(nullptr, 24);
        if (index == 5 || index > 36) return ::base::fail("course {} cannot be built", index);
        if (index >= 16 && index <= 19) {
            dunevar::world::Course c = course_of(floor);
            c.laps = 0;
            return c;
        }
        std::vector<glm::vec3> path;
        for (int i = 0; i < 40; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / 40.0f;
            path.push_back({loop_radius * std::cos(a), 0.0f, loop_radius * std::sin(a)});
        }
        dunevar::world::Course c = course_of(floor, path);
        c.laps = index == 6 ? 0 : 3;
        c.item_boxes = {{300.0f, 5.0f, 0.0f}, {0.0f, 5.0f, 300.0f}};
        return c;
    }
    std::uint32_t default_laps(std::size_t index) const override { return index >= 16 && index <= 19 ? 0 : 3; }
    std::shared_ptr<const dunevar::audio::SoundData> sound_data() const override { return nullptr; }
    std::shared_ptr<const dunevar::mk64::ItemBoxModel> item_box_model() const override { return nullptr; }
    std::shared_ptr<const dunevar::mk64::PropSet> prop_models() const override { return nullptr; }
    std::vector<dunevar::world::CarEntry> kart_sprites() const override {
        return {fake_car("MARIO", 590.0f), fake_car("LUIGI", 585.0f), fake_car("PEACH", 575.0f),
                fake_car("YOSHI", 595.0f)};
    }
};

// Sources whose answers a test sets field by field, for the modes that walk
// a whole source (ROM check, export). Unset operations answer with nothing:
// no courses, no sound data, no item box, no karts, no cars.

// A catalogue entry with an id and display name, and optionally a cartridge
// car model or kart frames; every other field at its default.
inline dunevar::world::CarEntry catalogue_entry(std::string id, std::string name = {},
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
    std::shared_ptr<const dunevar::mk64::PropSet> props;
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
    std::shared_ptr<const dunevar::mk64::PropSet> prop_models() const override { return props; }
    std::vector<dunevar::world::CarEntry> kart_sprites() const override { return karts; }
};

// The game's own courses, which need no cartridge data: Sky Circuit (22),
// Pacific Coast (23) and the Test track (24) from the program's builders,
// under the whole first-game name list so indices and names read as the
// program's; every other index fails to build. For end-to-end server, race
// and benchmark runs without a ROM set.
inline std::shared_ptr<FakeCourseSource> own_courses() {
    auto source = std::make_shared<FakeCourseSource>();
    source->names = dunevar::mk64::mk64_course_names();
    source->build = [](std::size_t index) -> base::Result<dunevar::world::Course> {
        if (index < 22 || index > 24) return base::fail("course {} needs the cartridge", index);
        return dunevar::mk64::build_mk64_course(nullptr, index);
    };
    return source;
}

// Courses under `names` for the tool modes that walk a source: index 1 an
// arena (FakeCourses' 16), index 2 fails with "course 2 cannot be built",
// every other index FakeCourses' loop of radius 300 with three laps.
inline std::shared_ptr<FakeCourseSource> loop_courses(std::vector<std::string> names) {
    auto source = std::make_shared<FakeCourseSource>();
    source->names = std::move(names);
    source->build = [](std::size_t index) -> base::Result<dunevar::world::Course> {
        if (index == 2) return base::fail("course 2 cannot be built");
        return FakeCourses().build_course(index == 1 ? 16 : 0);
    };
    return source;
}

class FakeCarSource final : public dunevar::cruisn::CarSource {
public:
    std::vector<dunevar::world::CarEntry> cars;

    std::string_view car_source_name() const override { return "fake"; }
    std::vector<dunevar::world::CarEntry> source_cars() const override { return cars; }
};

}  // namespace support
