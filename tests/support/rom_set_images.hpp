#pragma once
// Both cartridge images of a whole synthetic ROM set, for runs of the
// program's modes end to end: the Mario Kart 64 image with the shared data,
// the drivers, cartridge courses and the sound tables, and the Cruis'n
// Exotica image with its car table and tracks. kit_full_rom_set() describes
// a set on which every course builds; tests drop or break parts of it.

#include <cstddef>
#include <optional>
#include <vector>

#include "support/exotica_writer.hpp"
#include "support/image_builder.hpp"
#include "support/mk64_course.hpp"
#include "support/sound_image.hpp"

namespace support {

struct KitRomSetOptions {
    bool shared = true;                      // common block, item and actor textures, sky lists
    bool karts = true;                       // the eight drivers
    std::vector<KitCourseOptions> courses;   // cartridge courses, each with its course-table record
    std::optional<SoundImage> sound;         // the sound tables
    std::vector<ExoticaEntry> cars;          // the car table's first rows
    std::vector<std::size_t> tracks;         // Exotica course numbers (0 to 11) laid with the sample track
};

struct KitRomImages {
    ImageBuilder mk64{Game::Mk64};
    ImageBuilder cruisn{Game::Cruisn};
};

// Throws std::logic_error when the courses run into the sound tables.
KitRomImages kit_rom_images(const KitRomSetOptions& options);

// Four short sequences over one bank: 0 holds a note for the sound-effect
// player, 1 and 2 play one note each, 3 two notes on two channels; a sine
// sample for the instrument and a noise sample for the drum.
SoundImage kit_music_sound();

// Every cartridge course shaped for the builders that reuse them (race
// courses of 130 path nodes, Royal Raceway at its real 883), the drivers,
// kit_music_sound(), the twelve Exotica tracks and three cars: "CAR1" with a
// textured model, "CAR2" with an untextured one and "CAR3" without a model.
KitRomSetOptions kit_full_rom_set();

}  // namespace support
