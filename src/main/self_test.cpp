/*
 * Builds the chosen courses one after another, lets a kart drive each without a player and prints
 * a result line. run_self_test takes the kart's stats from the first car, drive_self_test steps
 * the kart and gathers its figures in a SelfTestDrive, and self_test_passed and self_test_line
 * read that record afterwards. The time limits count simulated seconds, added step by step, not
 * real ones. A failed drive is counted and the run goes on, but a course that cannot be built ends
 * it at once.
 */
#include "main/self_test.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glm/geometric.hpp>

#include "base/text.hpp"
#include "games/cruisn/cars.hpp"
#include "kart/computer_driver.hpp"
#include "kart/grid.hpp"
#include "kart/kart_step.hpp"
#include "main/debug_text.hpp"
#include "platform/arguments.hpp"
#include "world/course_source.hpp"
#include "world/queries.hpp"

namespace dunevar::main {
namespace {

constexpr float min_time_limit = 400.0f;       // seconds, on a course with laps
constexpr float no_laps_time_limit = 5.0f;     // seconds
constexpr float probe_distances[] = {0.0f, 4.0f, 8.0f, 12.0f, 16.0f};
// Added to the kart's height for the floor query, so that ground ahead a little higher than the
// kart can still be found.
constexpr float floor_probe_lift = 14.0f;
constexpr float wall_probe_radius = 6.0f;
constexpr float wall_probe_height = 10.0f;

// Horizontal distance from the kart to the nearest of the five path
// segments around its node.
float line_error(const std::vector<glm::vec3>& nodes, std::uint64_t node, glm::vec3 p) {
    // nodes must not be empty, since its size is used as a divisor; drive_self_test asks for at
    // least three.
    const auto n = static_cast<std::int64_t>(nodes.size());
    float e = std::numeric_limits<float>::max();
    for (std::int64_t k = -2; k <= 2; ++k) {
        // Adding n after the first remainder keeps the index in range for a negative k: with 10
        // nodes at node 0, k = -2 gives (-2 + 10) % 10 = 8.
        const std::int64_t s = ((static_cast<std::int64_t>(node % nodes.size()) + k) % n + n) % n;
        const glm::vec3 a = nodes[static_cast<std::size_t>(s)];
        const glm::vec3 d = nodes[static_cast<std::size_t>((s + 1) % n)] - a;
        // The lower bound avoids a division by zero where two nodes share x and z; t is then 0 and
        // the distance is measured to the node.
        const float q = std::max(d.x * d.x + d.z * d.z, 0.001f);
        // The place of the nearest point along the segment, cut off at its ends. With a at (0, 0),
        // d = (10, 0) and the kart at x 15, z 3, t is 1.5 cut to 1, and the distance is sqrt(25 +
        // 9), about 5.8.
        const float t = std::clamp(((p.x - a.x) * d.x + (p.z - a.z) * d.z) / q, 0.0f, 1.0f);
        const float dx = a.x + t * d.x - p.x;
        const float dz = a.z + t * d.z - p.z;
        e = std::min(e, std::sqrt(dx * dx + dz * dz));
    }
    return e;
}

std::string floor_text(const world::FloorHit& hit) {
    if (!hit.found()) return "None";
    return fmt::format("Some(FloorHit {{ height: {}, normal: {}, tag: {}, ground: {} }})", base::debug_f32(hit.height),
                       debug_vec3(hit.normal), hit.tag, hit.ground);
}

std::string wall_text(const world::WallHit& hit) {
    if (!hit.found()) return "None";
    return fmt::format("Some(WallHit {{ push: {}, ground: {} }})", debug_vec3(hit.push), hit.ground);
}

}  // namespace

float self_test_time_limit(const world::CollisionWorld& world, std::uint32_t laps) {
    if (laps == 0) return no_laps_time_limit;
    const float length = world::closed_path_length(world.nodes);
    // A loop of 35000 units with 3 laps gets 120 + 105000 / 350 = 420 s; with 2 laps the 320 s are
    // raised to 400.
    return std::max(120.0f + length * static_cast<float>(laps) / 350.0f, min_time_limit);
}

SelfTestDrive drive_self_test(const world::CollisionWorld& world, std::uint32_t laps, const kart::Stats& stats,
                              bool lock) {
    SelfTestDrive drive{kart::new_grid_kart(world, 0)};
    // A reference into drive, so that each step updates the kart that is returned.
    kart::RaceKart& k = drive.kart;
    const float limit = self_test_time_limit(world, laps);
    const std::size_t n = world.nodes.size();
    // Declared outside the loop so that whatever the computer driver leaves in it lasts until the
    // next step.
    float memory = 0.0f;
    float t = 0.0f;
    kart::KartInput base;
    base.throttle = 1.0f;
    while (t < limit && !k.finished) {
        kart::KartInput input;
        // Without laps the kart gets the default input and is merely stepped, to see whether it
        // stays on the floor.
        if (laps > 0) {
            input = lock ? kart::drive_computer_kart(k, world, base, memory, self_test_step)
                         : kart::autopilot_input(k, world);
        }
        // t is the time at the start of the step, so it is advanced after this call.
        kart::step_kart(k, input, stats, world, self_test_step, t, laps);
        t += self_test_step;
        // Falls, jumps and respawns are left out, so the line error covers just the driving on the
        // ground.
        if (lock && k.respawning <= 0.0f && k.grounded && n >= 3) {
            const float e = line_error(world.nodes, k.node, k.pos);
            drive.line_sum += e;
            drive.line_max = std::max(drive.line_max, e);
            ++drive.line_samples;
        }
        // One faster step or a respawn sets the clock back to 0, so slow moments do not add up
        // over the drive.
        if (k.respawning <= 0.0f && glm::length(k.vel) < stall_speed) {
            drive.stall += self_test_step;
        } else {
            drive.stall = 0.0f;
        }
        // Takes about 480 slow steps in a row. On a course without laps the 5 s limit ends the
        // drive first.
        if (drive.stall > stall_limit) {
            drive.stalled = true;
            break;
        }
    }
    return drive;
}

std::string ahead_lines(const world::CollisionWorld& world, const kart::RaceKart& k) {
    std::string out;
    for (const float d : probe_distances) {
        // The heading is (-sin yaw, -cos yaw): at yaw 0 a distance of 8 probes the point at z - 8.
        // The height stays that of the kart.
        const glm::vec3 p{k.pos.x - std::sin(k.yaw) * d, k.pos.y, k.pos.z - std::cos(k.yaw) * d};
        const world::FloorHit floor = world::floor_below(world, p.x, p.z, k.pos.y + floor_probe_lift);
        const world::WallHit wall = world::probe_walls(world, p, wall_probe_radius, wall_probe_height);
        out += fmt::format("  ahead {:>4}: floor {} wall {}\n", base::display_f32(d), floor_text(floor), wall_text(wall));
    }
    return out;
}

bool self_test_passed(const SelfTestDrive& drive, std::uint32_t laps) {
    // With laps, finishing alone decides; respawns on the way do not fail the drive.
    if (laps > 0) return drive.kart.finished;
    return drive.kart.respawns == 0 && drive.kart.grounded;
}

std::string self_test_line(std::size_t index, std::string_view name, std::uint32_t laps, const SelfTestDrive& drive,
                           std::size_t nodes) {
    const kart::RaceKart& k = drive.kart;
    std::vector<std::string> lap_times;
    for (const float lap : k.lap_times) lap_times.push_back(base::fixed(lap, 1));
    const std::string line_text =
        drive.line_samples == 0
            ? std::string()
            : fmt::format("  line error avg {} max {}",
                          base::fixed(drive.line_sum / static_cast<float>(drive.line_samples), 1),
                          base::fixed(drive.line_max, 0));
    return fmt::format("{:2} {:24} {} laps {}/{} [{}] respawns {} stalled {}s node {}/{} at ({},{},{}){}\n", index, name,
                       self_test_passed(drive, laps) ? "OK  " : "FAIL", k.lap, laps, fmt::join(lap_times, " "),
                       k.respawns, base::fixed(drive.stall, 0), k.node, nodes, base::fixed(k.pos.x, 0),
                       base::fixed(k.pos.y, 0), base::fixed(k.pos.z, 0), line_text);
}

base::Status run_self_test(std::span<const std::string> args, const world::CourseSource& courses,
                           const cruisn::CarSource& cars, const base::ToolIo& io) {
    const std::optional<std::uint64_t> only = platform::unsigned_arg_value(args, "--selftest");
    const std::vector<world::CarEntry> car_list = cars.source_cars();
    if (car_list.empty()) return base::fail("the self-test needs a car and the car source has none");
    // Refers into car_list, which must stay unchanged while car is in use; front() needs the check
    // above.
    const world::CarEntry& car = car_list.front();
    const kart::Stats stats{car.flying, car.top_speed, car.acceleration, car.grip, car.steering};

    std::size_t failed = 0;
    const std::vector<std::string> names = courses.course_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (only && *only != i) continue;
        TRY_ASSIGN(world::Course course, courses.build_course(i));
        const std::uint32_t laps = course.laps;
        const world::CollisionWorld world = world::build_collision_world(course);
        // Releases the course before the drive, which needs just the collision world and the lap
        // count. Both must be taken from it before this line.
        course = {};
        const bool lock = io.defined("DUNEVAR_LOCK");
        const SelfTestDrive drive = drive_self_test(world, laps, stats, lock);
        // The probes are written before the result line of the course they explain.
        if (drive.stalled && io.defined("DUNEVAR_DEBUG")) io.detail(ahead_lines(world, drive.kart));
        if (!self_test_passed(drive, laps)) ++failed;
        io.out(self_test_line(i, names[i], laps, drive, world.nodes.size()));
    }
    if (failed > 0) return base::fail("{} course(s) failed", failed);
    return base::ok();
}

}  // namespace dunevar::main
