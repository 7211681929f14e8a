/*
 * Turns a set name into image options, and those options into the handles the dispatch works with;
 * a caller has to check for nullopt between the two steps.
 */
#include "main/fixture_roms.hpp"

#include <algorithm>
#include <stdexcept>

#include "games/cruisn/exotica.hpp"
#include "main/rom_location.hpp"
#include "world/course_source.hpp"

namespace fixture {

std::optional<support::KitRomSetOptions> rom_set_options(std::string_view set) {
    if (set == "full") return support::kit_full_rom_set();
    if (set == "broken") {
        support::KitRomSetOptions o = support::kit_full_rom_set();
        std::erase_if(o.courses, [](const support::KitCourseOptions& c) { return c.index == broken_mk64_course; });
        // Tracks are numbered from the first Exotica course, so the course number is shifted
        // before it is removed.
        std::erase(o.tracks, broken_exotica_course - dunevar::world::first_exotica_course);
        return o;
    }
    if (set == "bare") {
        support::KitRomSetOptions o;
        o.shared = false;
        o.karts = false;
        return o;
    }
    return std::nullopt;
}

dunevar::main::RomHandles rom_handles(const support::KitRomSetOptions& options) {
    const support::KitRomImages images = support::kit_rom_images(options);
    auto exotica = dunevar::cruisn::read_exotica_data(images.cruisn.image());
    // A synthetic image that cannot be read is a mistake in the fixture, so it throws instead of
    // returning an error.
    if (!exotica.ok()) throw std::logic_error("kit Exotica image: " + exotica.error().short_form());
    return dunevar::main::make_rom_handles(images.mk64.image(), std::move(exotica).value());
}

}  // namespace fixture
