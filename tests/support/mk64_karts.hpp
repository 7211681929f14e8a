#pragma once
// The Mario Kart 64 drivers' sprite data for synthetic images: the driver
// tables, a palette, 35 compressed frames of colour indices and, per frame,
// four 128-byte wheel-colour blocks (one per wheel-rotation step).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/image_builder.hpp"

namespace support {

inline constexpr std::size_t kit_kart_frames = 35;
inline constexpr std::size_t kit_frame_bytes = 64 * 63;

struct KitDriver {
    std::array<std::uint8_t, 512> palette{};                          // 256 RGBA5551 entries
    std::vector<std::vector<std::uint8_t>> frames;                    // colour indices as stored, before MIO0
    std::array<std::array<std::uint8_t, 512>, kit_kart_frames> wheels{};  // per frame: four blocks
};

// Palette index of a frame's body (from the driver's palette) and of its
// wheel ring (entry 192 on: from the frame's wheel block).
inline constexpr std::uint8_t kit_body_index = 10;
inline constexpr std::uint8_t kit_wheel_index = 200;

// The RGBA5551 colour of driver d's body, and of wheel-rotation step s of frame f.
std::uint16_t kit_body_colour(std::size_t driver);
std::uint16_t kit_wheel_colour(std::size_t driver, std::size_t frame, std::size_t step);

// A 64 x 63 frame: a wheel ring around a body disc on transparent ground
// (index 0, a transparent palette entry). The disc is 12 to 15 texels wide
// in radius, by frame.
std::vector<std::uint8_t> kit_kart_frame(std::size_t frame);
KitDriver kit_driver(std::size_t driver);

// Where driver d's data lies: the palette, its two wheel-block sets (frames 0
// to 20, then 21 to 34, 512 bytes per frame) and the frames from there.
std::size_t kit_driver_region(std::size_t driver);

// The driver tables and records, the palette, the wheel blocks and the frames.
void write_kart_driver(ImageBuilder& image, std::size_t driver, const KitDriver& kart);

}  // namespace support
