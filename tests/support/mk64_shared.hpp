#pragma once
// The Mario Kart 64 data every course shares, for synthetic images: the
// common block (item-box and item display lists, colour tables, the two item
// tables, icons, the star texture), the sixteen item textures, every course's
// actor textures, the cloud textures and the sky record lists. And
// kit_mk64_image, a whole image with that, the eight drivers and courses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "support/image_builder.hpp"
#include "support/mk64_course.hpp"

namespace support {

inline constexpr std::size_t kit_common_block_at = 0x132B50;
inline constexpr std::size_t kit_common_block_input = 76064;  // the loader reads exactly this much

// The decompressed common block as the kit lays it out. Item-box piece list
// 0x0D0031B8 ends at once, so it yields nothing.
std::vector<std::uint8_t> kit_common_block();
// The item tables inside it: rows for human players, then for computer drivers.
std::vector<std::array<std::uint8_t, 100>> kit_item_rows(bool computer);
// The colour-table entry the spin animations' first palette has at index 1:
// pure red, which the exchanged palette turns into pure green.
inline constexpr std::uint16_t kit_spin_red = 0xF801;

// MIO0 at 0x132B50; the block must compress into the 76,064 bytes read.
void write_common_block(ImageBuilder& image, std::span<const std::uint8_t> plain);

// Byte i of item texture j (1 KiB, colour indices).
std::uint8_t kit_item_texel(std::size_t j, std::size_t i);

// A sky record list at its cartridge offset and the number of records the kit writes.
struct KitSkyList {
    std::size_t offset;
    std::size_t records;
};
extern const std::array<KitSkyList, 8> kit_sky_lists;
struct KitSkyRecord {
    std::uint16_t a;
    std::int16_t b;
    std::uint16_t c, d;
};
KitSkyRecord kit_sky_record(std::size_t list_offset, std::size_t k);

// The item textures, every course's actor textures and the cloud textures
// (each block checked to end before the next one starts), and the sky lists.
void write_shared_textures(ImageBuilder& image);
void write_sky_lists(ImageBuilder& image);

// Common block, shared textures and sky lists.
void write_mk64_shared(ImageBuilder& image);

// Course data is laid from here on, above every fixed table.
inline constexpr std::size_t kit_course_data_at = 0x800000;

// An image with the shared data, optionally the eight standard drivers, and
// the courses (each writing its own course-table record).
ImageBuilder kit_mk64_image(std::span<const KitCourse> courses, bool karts = true);

}  // namespace support
