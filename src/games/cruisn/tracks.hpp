#pragma once
// The twelve Cruis'n Exotica tracks: their names and their builder, which
// the combined course source reaches with the course index minus 25.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "world/course.hpp"

namespace dunevar::cruisn {

inline constexpr std::size_t exotica_course_count = 12;

// A real track has a few hundred layout entries. Each entry costs four draw
// lists and a placed copy of its piece, so a recipe naming more than this
// (over ten times the longest track) is refused before its walk starts.
inline constexpr std::uint32_t exotica_max_layout_entries = 4096;

// Plain names in course order, as the section label of a built track.
inline constexpr std::array<std::string_view, exotica_course_count> exotica_plain_names = {
    "Korea", "Atlantis", "Sahara", "Hong Kong", "Alaska", "Las Vegas",
    "India", "Ireland", "Holland", "Amazon", "Tibet", "Mars",
};

// "Exotica: {}" with each plain name, in course order.
std::vector<std::string> exotica_course_names();

// Course 0 to 11 from the image bytes: the placed pieces, the racing path
// (point to point, one lap), item-box rows, draw lists by layout entry and a
// fall-out height below the lowest road. "no such Exotica course" above 11,
// "Exotica recipe too long: ..." past exotica_max_layout_entries; a failed
// build returns only its error.
base::Result<world::Course> build_exotica_course(std::span<const std::uint8_t> image, std::size_t index);

}  // namespace dunevar::cruisn
