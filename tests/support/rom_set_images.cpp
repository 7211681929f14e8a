/*
 * Turns a set of options into two cartridge images. The course and track writers take an offset
 * and give back the one where the next may start, so the data is laid out in vector order.
 * kit_full_rom_set() fills in the options, with kit_music_sound() supplying the sequences and
 * samples, and kit_rom_images() writes them.
 */
#include "support/rom_set_images.hpp"

#include <stdexcept>

#include "support/mk64_karts.hpp"
#include "support/mk64_shared.hpp"
#include "support/noise.hpp"
#include "support/script_builder.hpp"

namespace support {
namespace {

// The first sound table; course data must end before it.
constexpr std::size_t sound_tables_at = 0x966260;
// Car files after the course records and recipes of the tracks.
constexpr std::size_t tracks_at = 0x60000;

// Two notes on channels 0 and 1 at once, the second on the drum.
std::vector<std::uint8_t> two_channel_sequence() {
    // The scripts form three levels joined by labels: the main script starts both channels, each
    // channel starts a layer, and each layer plays one note. The main and channel scripts then
    // loop on long waits, while the layers end.
    ScriptBuilder s;
    s.op({0xDD, 120})
        .op({0x90}).ref("melody")
        .op({0x91}).ref("drums")
        .label("wait").op({0xFD}).var(0x7FFF).op({0xFB}).ref("wait");
    s.label("melody").op({0xC1, 0x00}).op({0x90}).ref("melody_layer")
        .label("melody_wait").op({0xFD}).var(0x7FFF).op({0xFB}).ref("melody_wait");
    s.label("melody_layer").op({0xC1, 127}).op({0xC9, 0}).byte(39).var(96).op({0xFF});
    s.label("drums").op({0xC1, 0x7F}).op({0x90}).ref("drum_layer")
        .label("drum_wait").op({0xFD}).var(0x7FFF).op({0xFB}).ref("drum_wait");
    s.label("drum_layer").op({0xC1, 100}).op({0xC9, 0}).byte(0).var(48).op({0xFF});
    return s.build();
}

}  // namespace

SoundImage kit_music_sound() {
    SoundImage image = one_bank_image({one_note_sequence(39, 0x7FFF), one_note_sequence(39, 192),
                                       one_note_sequence(46, 384), two_channel_sequence()},
                                      looped_sine_sample(64, 8));
    // A second, rough sample for the drum.
    std::vector<std::int16_t> pcm;
    // Centres the bytes on zero and scales them: 0 becomes -8192 and 255 becomes 8128.
    for (const std::uint8_t b : noise(1024, 7)) pcm.push_back(static_cast<std::int16_t>((b - 128) * 64));
    KitSample rough;
    rough.frames = encode_vadpcm(pcm, plain_book());
    image.samples.push_back(std::move(rough));
    // Index 1 means the sample just appended, which relies on one_bank_image() having left exactly
    // one before it.
    image.banks[0].drums[0]->sound.sample = 1;
    return image;
}

KitRomImages kit_rom_images(const KitRomSetOptions& options) {
    KitRomImages images;
    if (options.shared) write_mk64_shared(images.mk64);
    if (options.karts)
        for (std::size_t d = 0; d < 8; ++d) write_kart_driver(images.mk64, d, kit_driver(d));
    std::size_t at = kit_course_data_at;
    for (const KitCourseOptions& course : options.courses) at = write_rom_course(images.mk64, kit_course(course).data, at);
    // Tested before the sound is written over the same image. Courses ending exactly at the tables
    // still fit, as the offset is one past their last byte.
    if (at > sound_tables_at) throw std::logic_error("kit courses run into the sound tables");
    if (options.sound) options.sound->write(images.mk64);

    at = tracks_at;
    for (const std::size_t course : options.tracks)
        at = write_exotica_track(images.cruisn, course, exotica_sample_track(), at).end;
    // Rounds up to a multiple of 16: 0x60001 becomes 0x60010, and an aligned offset stays. Without
    // tracks this is tracks_at itself.
    write_exotica_table(images.cruisn, options.cars, (at + 15) / 16 * 16);
    return images;
}

KitRomSetOptions kit_full_rom_set() {
    KitRomSetOptions o;
    for (std::uint32_t i = 0; i < 20; ++i) {
        KitCourseOptions course{.index = i};
        // These four indices keep the default path nodes and lanes of KitCourseOptions.
        const bool arena = i == 15 || i == 16 || i == 17 || i == 19;
        if (!arena) {
            course.path_nodes = 130;
            course.lanes = 1;
        }
        // Must follow the block above, whose 130 nodes it replaces; the single lane set there
        // remains.
        if (i == 7) {
            course.path_nodes = 883;
            course.road_lists = 16;
            course.textures = 4;
        }
        o.courses.push_back(course);
    }
    o.sound = kit_music_sound();
    o.cars = {{"CAR1", exotica_car_file("Kit Roadster", true)},
              {"CAR2", exotica_car_file("Kit Coupe", false)},
              {"CAR3", exotica_title_file("Kit Phantom")}};
    for (std::size_t t = 0; t < 12; ++t) o.tracks.push_back(t);
    return o;
}

}  // namespace support
