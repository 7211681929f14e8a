/*
 * Makes one driver's sprite data from formulas and lays it in a cartridge image with the tables
 * that lead to it. kit_driver fills a KitDriver from the colour and frame functions, so a test can
 * call the same functions for the expected colours. write_kart_driver then puts palette, wheel
 * blocks and compressed frames in the driver's own region, and fixed tables near 0xE0000 receive
 * the pointers. The KitDriver may be edited between the two steps.
 */
#include "support/mk64_karts.hpp"

#include <stdexcept>

#include "support/mio0_writer.hpp"

namespace support {
namespace {

constexpr std::size_t data_base = 0x145470;
constexpr std::size_t second_set_base = 0x143670;
constexpr std::uint32_t virtual_base = 0x7FFFF400;

// Cartridge offset 0xE3000, for example, becomes address 0x800E2400.
std::uint32_t virtual_address(std::size_t rom) { return static_cast<std::uint32_t>(rom + virtual_base); }

}  // namespace

std::uint16_t kit_body_colour(std::size_t driver) {
    return static_cast<std::uint16_t>((20 + driver) << 11 | (3 * driver) << 6 | 9 << 1 | 1);
}

// Green holds step and driver together: step 3 of driver 7 gives 31, the largest value five bits
// take. The cast drops red's sixth bit, so frame 32 has red 0 like frame 0.
std::uint16_t kit_wheel_colour(std::size_t driver, std::size_t frame, std::size_t step) {
    return static_cast<std::uint16_t>(frame << 11 | (8 * step + driver) << 6 | 31 << 1 | 1);
}

std::vector<std::uint8_t> kit_kart_frame(std::size_t frame) {
    std::vector<std::uint8_t> texels(kit_frame_bytes, 0);
    // The radius cycles through 12 to 15, so consecutive frames differ. Squared distances from
    // (32, 31) place the body within radius - 3 and the wheel ring outside it, up to radius.
    const int radius = 12 + static_cast<int>(frame % 4);
    for (int y = 0; y < 63; ++y) {
        for (int x = 0; x < 64; ++x) {
            const int dx = x - 32, dy = y - 31, d2 = dx * dx + dy * dy;
            if (d2 <= (radius - 3) * (radius - 3)) texels[y * 64 + x] = kit_body_index;
            else if (d2 <= radius * radius) texels[y * 64 + x] = kit_wheel_index;
        }
    }
    return texels;
}

KitDriver kit_driver(std::size_t driver) {
    KitDriver kart;
    // Starts at 1 so that entry 0 stays zero, alpha bit included, and the frame's background is
    // transparent.
    for (std::size_t k = 1; k < 256; ++k) {
        const auto c = static_cast<std::uint16_t>((k % 32) << 11 | (k / 8 % 32) << 6 | 1);
        kart.palette[2 * k] = static_cast<std::uint8_t>(c >> 8);
        kart.palette[2 * k + 1] = static_cast<std::uint8_t>(c);
    }
    const std::uint16_t body = kit_body_colour(driver);
    // Must follow the ramp above, which also writes this entry.
    kart.palette[2 * kit_body_index] = static_cast<std::uint8_t>(body >> 8);
    kart.palette[2 * kit_body_index + 1] = static_cast<std::uint8_t>(body);
    for (std::size_t f = 0; f < kit_kart_frames; ++f) {
        kart.frames.push_back(kit_kart_frame(f));
        for (std::size_t step = 0; step < 4; ++step) {
            const std::uint16_t c = kit_wheel_colour(driver, f, step);
            // All 64 entries of a step share one colour, so kit_wheel_index, entry 8 of its block,
            // shows the step directly.
            for (std::size_t e = 0; e < 64; ++e) {
                kart.wheels[f][128 * step + 2 * e] = static_cast<std::uint8_t>(c >> 8);
                kart.wheels[f][128 * step + 2 * e + 1] = static_cast<std::uint8_t>(c);
            }
        }
    }
    return kart;
}

std::size_t kit_driver_region(std::size_t driver) { return 0x160000 + 0x40000 * driver; }

void write_kart_driver(ImageBuilder& image, std::size_t driver, const KitDriver& kart) {
    const std::size_t region = kit_driver_region(driver);
    // The first set's 21 frames end at region + 0x2C00 and the second set's 14 at region + 0x4C00,
    // so neither reaches what follows.
    const std::size_t palette = region, first_set = region + 0x200, second_set = region + 0x3000;
    const std::size_t frame_table = 0xE3400 + 0x100 * driver;
    const std::size_t records = 0xE3000 + 0x40 * driver;  // three 0x14-byte records
    const auto base_b = static_cast<std::uint32_t>(first_set - data_base);
    // The base is lowered by 21 frames because the set is indexed by the full frame number. For
    // driver 0 it is 0x1CF90, and adding 0x143670 and 21 * 512 gives 0x163000, where frame 21
    // lies.
    const auto base_c = static_cast<std::uint32_t>(second_set - second_set_base - 512 * 21);

    image.u32(0xE2AE0 + 4 * driver, virtual_address(records));
    image.u32(records + 16, virtual_address(frame_table));
    image.u32(0xE2F40 + 4 * driver, static_cast<std::uint32_t>(palette - data_base));
    image.u32(0xDEA34 + 4 * driver, virtual_address(records + 0x14));
    image.u32(records + 0x14 + 16, 0x0F000000 | base_b);  // only the low 24 bits count
    image.u32(0xDEA54 + 4 * driver, virtual_address(records + 0x28));
    image.u32(records + 0x28 + 16, base_c);

    image.bytes(palette, kart.palette);
    for (std::size_t f = 0; f < kit_kart_frames; ++f)
        image.bytes(f < 21 ? first_set + 512 * f : second_set + 512 * (f - 21), kart.wheels[f]);
    std::size_t at = region + 0x5000;
    for (std::size_t f = 0; f < kart.frames.size() && f < kit_kart_frames; ++f) {
        image.u32(frame_table + 4 * f, static_cast<std::uint32_t>(at - data_base));
        at = image.mio0(at, kart.frames[f]);
        // Each frame starts on a 16-byte boundary.
        at = (at + 15) / 16 * 16;
    }
    if (at > kit_driver_region(driver + 1)) throw std::logic_error("kit driver data runs into the next driver's");
}

}  // namespace support
