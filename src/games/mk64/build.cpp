#include "games/mk64/build.hpp"

#include "games/mk64/catalogue.hpp"
#include "games/mk64/coast.hpp"
#include "games/mk64/giga_raceway.hpp"
#include "games/mk64/rom_course.hpp"
#include "games/mk64/test_track_course.hpp"
#include "games/mk64/track_pieces.hpp"
#include "games/mk64/ultra.hpp"
#include "world/test_track.hpp"

namespace dunevar::mk64 {
namespace {

// One of the twenty courses of the cartridge; its failures name the course.
base::Result<world::Course> build_cartridge_course(const rom::RomImage* rom, std::size_t index) {
    const Mk64CourseInfo& info = MK64_COURSES[index];
    if (!rom) return base::Result<world::Course>(base::fail("no Mario Kart 64 image")).context("extracting {}", info.name);
    return load_rom_course(*rom, info).context("extracting {}", info.name);
}

}  // namespace

base::Result<world::Course> build_mk64_course(const rom::RomImage* rom, std::size_t index) {
    if (index >= mk64_course_count) return base::fail("no such course");
    if (index < mk64_rom_course_count) return build_cartridge_course(rom, index);
    if (index == giga_raceway_index || index == ultra_index) {
        // Their loaders' failures come back as they are, without a course name.
        if (!rom) return base::fail("no Mario Kart 64 image");
        return index == giga_raceway_index ? build_giga_raceway_course(*rom) : build_ultra_course(*rom);
    }
    if (index == sky_circuit_index) return build_track_piece_course(TrackPieceVariant::SkyCircuit);
    if (index == coast_course_index) return build_coast_course();
    return assemble_test_track(world::build_test_track_layout());  // the test track, 24
}

}  // namespace dunevar::mk64
