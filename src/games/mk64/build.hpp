#pragma once
// Builds a course of the Mario Kart 64 side by index, handing it to the
// builder of that course.

#include <cstddef>

#include "base/result.hpp"
#include "rom/rom_image.hpp"
#include "world/course.hpp"

namespace dunevar::mk64 {

// Index 0 to 24 in the order of mk64_course_names. The cartridge courses
// (0 to 19) come from the image, their failures wrapped in "extracting
// {name}"; Zidar Eduz Raceway (20) and Derod Uvez Ultra (21) too, their
// failures unchanged; Sky Circuit (22), Pacific Coast (23) and the test track
// (24) need no cartridge data, so `rom` may be null for them.
base::Result<world::Course> build_mk64_course(const rom::RomImage* rom, std::size_t index);

}  // namespace dunevar::mk64
