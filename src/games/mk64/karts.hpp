#pragma once
// The eight Mario Kart 64 drivers as pre-rendered sprites: 35 frames of
// 64 x 63 colour-indexed texels each, decoded with the driver's palette and
// the frame's own block of wheel colours, with colour bled into the
// transparent border so filtered sampling shows no dark fringe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "rom/rom_image.hpp"
#include "rom/texture.hpp"
#include "world/car_entry.hpp"

namespace dunevar::mk64 {

inline constexpr std::size_t kart_driver_count = 8;
inline constexpr std::size_t kart_frame_count = 35;
inline constexpr std::uint32_t kart_frame_width = 64;
inline constexpr std::uint32_t kart_frame_height = 63;
inline constexpr std::size_t kart_frame_bytes = kart_frame_width * kart_frame_height;  // 4032
inline constexpr std::size_t kart_palette_bytes = 512;
inline constexpr std::size_t kart_palette_block_bytes = 128;  // entries 192 to 255
inline constexpr std::string_view kart_source_label = "Mario Kart 64";

// Cartridge tables of the drivers (N64 virtual addresses are ROM offsets + 0x7FFFF400).
inline constexpr std::size_t kart_record_table = 0xE2AE0;   // record whose +16 is the frame table
inline constexpr std::size_t kart_palette_table = 0xE2F40;  // low 24 bits: palette offset
inline constexpr std::size_t kart_block_table_b = 0xDEA34;  // record whose +16 gives base B
inline constexpr std::size_t kart_block_table_c = 0xDEA54;  // record whose +16 gives base C
inline constexpr std::size_t kart_data_base = 0x145470;     // frames, palettes and blocks count from here
inline constexpr std::uint32_t n64_virtual_base = 0x7FFFF400;

// Each frame has four 128-byte wheel-colour blocks, one per wheel-rotation
// step, so consecutive frames' blocks lie 512 bytes apart; frames 21 to 34
// count from base C, 0xC00 past the start of frame 21's set.
inline constexpr std::size_t kart_block_stride = 512;
inline constexpr std::size_t kart_second_set_base = 0x143670;

// Where one driver's frames and colours lie.
struct KartTables {
    std::size_t frame_table = 0;  // ROM offset of 35 words naming the frames' MIO0 blocks
    std::size_t palette = 0;      // ROM offset of the 512-byte palette
    std::uint32_t base_b = 0;     // wheel blocks of frames 0 to 20
    std::uint32_t base_c = 0;     // wheel blocks of frames 21 to 34
};

// The driver's tables, or nothing when they do not lie inside the image.
// The frame table may run past the image's end: each frame reads its own
// word, so the frames whose words fit still decode.
std::optional<KartTables> read_kart_tables(std::span<const std::uint8_t> image, std::size_t driver);

// ROM offset of frame f's 128-byte wheel-colour block.
std::uint64_t kart_palette_block_offset(const KartTables& tables, std::size_t frame);

// One frame as RGBA8 with bled colour, or nothing when its block does not decompress.
std::optional<rom::DecodedTexture> decode_kart_frames(std::span<const std::uint8_t> image, const KartTables& tables,
                                                      std::span<const std::uint8_t, kart_palette_bytes> palette,
                                                      std::size_t frame);

// Three passes of colour bleeding into transparent texels that touch coloured
// ones; the bled texels stay fully transparent.
void bleed_colour(rom::DecodedTexture& texture);

// Driver `driver` (0 to 7) as a catalogue entry whose sprites hold its 35
// frames; nothing when any frame is missing. DUNEVAR_DUMP_KARTS names a folder
// that receives every decoded frame as raw RGBA8.
std::optional<world::CarEntry> extract_kart_sprites(const rom::RomImage& image, std::size_t driver);

}  // namespace dunevar::mk64
