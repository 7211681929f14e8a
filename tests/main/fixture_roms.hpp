#pragma once
// The course source and car source over synthetic ROM sets, built the way
// the program builds them from the player's images, minus the digest checks
// (no synthetic image can carry the published digests). Named sets:
//
//   full    kit_full_rom_set(): every cartridge course, the drivers, sound,
//           the twelve Exotica tracks and three cars
//   broken  the full set without Skyscraper's course record (course 16, an
//           arena, which no other course is built from) and without the
//           Exotica track of course 30
//   bare    images that hold nothing: no course, driver, item box, sound or car
//
// Test code only; the program itself never skips the digest checks.

#include <optional>
#include <string_view>

#include "main/dispatch.hpp"
#include "support/rom_set_images.hpp"

namespace fixture {

inline constexpr std::size_t broken_mk64_course = 16;
inline constexpr std::size_t broken_exotica_course = 30;

// Nothing for a name that is not one of the sets above.
std::optional<support::KitRomSetOptions> rom_set_options(std::string_view set);

// Both images built and read as the program reads them after its checks.
dunevar::main::RomHandles rom_handles(const support::KitRomSetOptions& options);

}  // namespace fixture
