#pragma once
// A 64-bit FNV-1a digest of everything a built course holds, floats by
// their bits: two builds that give equal digests gave the same bytes.

#include <cstdint>

#include "world/course.hpp"

namespace support {

std::uint64_t course_digest(const dunevar::world::Course& course);

}  // namespace support
