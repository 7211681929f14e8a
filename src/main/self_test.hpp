#pragma once
// The self-test mode (--selftest): one kart alone round every course at a
// fixed 1/60 s step, on the simple autopilot or, with DUNEVAR_LOCK, on the
// computer driver, which also measures how far it strays from the racing
// line. One line per course says whether the kart finished its laps (on a
// course without laps: stayed on the floor), its respawns and where it ended.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/result.hpp"
#include "base/tool_io.hpp"
#include "kart/race_kart.hpp"
#include "world/collision_world.hpp"

namespace dunevar::world {
class CourseSource;
}
namespace dunevar::cruisn {
class CarSource;
}

namespace dunevar::main {

inline constexpr float self_test_step = 1.0f / 60.0f;
inline constexpr float stall_speed = 20.0f;  // course units per second
inline constexpr float stall_limit = 8.0f;   // seconds

// 120 + L x laps / 350 seconds, at least 400, L the length of the world's
// path as a closed loop; 5 s on a course without laps.
float self_test_time_limit(const world::CollisionWorld& world, std::uint32_t laps);

struct SelfTestDrive {
    kart::RaceKart kart;
    float stall = 0.0f;         // seconds below the stall speed at the end
    bool stalled = false;       // the drive ended by stalling
    float line_sum = 0.0f;      // distances from the racing line, with the lock
    float line_max = 0.0f;
    std::size_t line_samples = 0;
};

// Drives the slot-0 grid kart until it finishes, stalls or the time limit.
SelfTestDrive drive_self_test(const world::CollisionWorld& world, std::uint32_t laps, const kart::Stats& stats,
                              bool lock);

// What lies ahead of a stalled kart: for each of a few distances along its
// heading, the floor below and the walls there, one "  ahead" line each.
std::string ahead_lines(const world::CollisionWorld& world, const kart::RaceKart& kart);

// Passes when the kart finished its laps; without laps, when it stayed
// grounded without a single respawn.
bool self_test_passed(const SelfTestDrive& drive, std::uint32_t laps);

// The result line of course `index`.
std::string self_test_line(std::size_t index, std::string_view name, std::uint32_t laps, const SelfTestDrive& drive,
                           std::size_t nodes);

// Success, the first course's build error, or "{} course(s) failed". The
// value after --selftest chooses one course.
base::Status run_self_test(std::span<const std::string> args, const world::CourseSource& courses,
                           const cruisn::CarSource& cars, const base::ToolIo& io);

}  // namespace dunevar::main
