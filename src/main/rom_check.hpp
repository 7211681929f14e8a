#pragma once
// The ROM check mode: one summary line for the item box, the karts, every
// car and every course, each course built in full and dropped before the
// next, so the run is also the quickest test that every builder works.

#include "base/result.hpp"
#include "main/dispatch.hpp"

namespace dunevar::main {

// Success when every course built, else "{} course(s) failed".
base::Status run_rom_check(const world::CourseSource& courses, const cruisn::CarSource& cars, const Print& print);

}  // namespace dunevar::main
