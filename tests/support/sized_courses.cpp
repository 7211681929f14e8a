/*
 * Builds cartridge images for tests out of kit parts. The two Mario Kart 64 images are
 * function-local statics, so the first call builds them and later calls return a reference to the
 * same object. The joined image gets each race course from a search for the largest layout that
 * the kit accepts, while the Exotica image is built anew on each call and returned as bytes.
 */
#include "support/sized_courses.hpp"

#include <stdexcept>

#include "games/mk64/catalogue.hpp"
#include "support/exotica_writer.hpp"
#include "support/image_builder.hpp"
#include "support/mk64_shared.hpp"

namespace support {

namespace {

// Tries 16 lists with 700 nodes, then 680 and so on down to 300, before starting again at 700 with
// 12 lists, so nodes are given up before lists. A std::logic_error from the kit counts as a layout
// that does not fit.
KitCourse realistic_course(std::uint32_t index) {
    for (std::size_t lists = 16; lists >= 4; lists -= 4) {
        for (std::size_t nodes = 700; nodes >= 300; nodes -= 20) {
            try {
                return kit_course({.index = index, .path_nodes = nodes, .lanes = 15, .road_lists = lists,
                                   .textures = 16,
                                   .centre_line = index == 7 ? kit_royal_centre_line() : std::vector<glm::vec3>{}});
            } catch (const std::logic_error&) {
            }
        }
    }
    throw std::logic_error("no realistic layout fits");
}

}  // namespace

const dunevar::rom::RomImage& realistic_course_image() {
    static const dunevar::rom::RomImage image = [] {
        const KitCourse courses[] = {kit_course(realistic_cartridge_course)};
        return kit_mk64_image(courses, false).image();
    }();
    return image;
}

const dunevar::rom::RomImage& realistic_joined_image() {
    static const dunevar::rom::RomImage image = [] {
        std::vector<KitCourse> kits;
        for (const dunevar::mk64::Mk64CourseInfo& info : dunevar::mk64::MK64_COURSES)
            if (!info.battle) kits.push_back(realistic_course(info.index));
        return kit_mk64_image(kits, false).image();
    }();
    return image;
}

std::vector<std::uint8_t> exotica_track_image(std::size_t entries) {
    ExoticaTrack track = exotica_sample_track();
    // A count no larger than the sample's own layout changes nothing: asking for 5 still gives all
    // 10 entries.
    if (entries > track.layout.size()) {
        const ExoticaRoad shapes[] = {
            {.segments = 24}, {.turn = 45.0f, .segments = 24}, {.rise = 400.0f, .segments = 24},
            {.length = 3200.0f, .turn = -60.0f, .segments = 24}, {.rise = -400.0f, .segments = 24},
            {.turn = 30.0f, .segments = 24},
        };
        track.pieces.clear();
        for (const auto& shape : shapes) track.pieces.push_back(exotica_road_piece(shape));
        track.layout.clear();
        for (std::size_t k = 0; k < entries; ++k)
            track.layout.push_back({static_cast<std::uint16_t>(k % track.pieces.size())});
        // The finish flag goes on the last entry but one.
        track.layout[entries - 2].flags = exotica_finish;
    }
    ImageBuilder b(Game::Cruisn);
    write_exotica_track(b, 0, track);
    return b.data();
}

}  // namespace support
