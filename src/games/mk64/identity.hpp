#pragma once
// The Mario Kart 64 image the cartridge tables are written for.

#include <string_view>

#include "base/result.hpp"
#include "rom/rom_image.hpp"

namespace dunevar::mk64 {

// SHA-1 of the published USA dump.
inline constexpr std::string_view mk64_sha1 = "579c48e211ae952530ffc8738709f078d5dd215e";

// The same image once its digest is exactly the published USA dump's;
// otherwise "Mario Kart 64 ROM not recognised (SHA-1 {}); the USA release is
// required" and the image is released.
base::Result<rom::RomImage> check_mk64_rom(rom::RomImage image);

}  // namespace dunevar::mk64
