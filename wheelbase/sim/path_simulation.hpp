#pragma once
// Drives a car along a path with a built-in driver that steers by look-ahead
// and picks its speed from the curvature ahead and the surface's grip, and
// reports how the car coped: completion, speeds, tracking error, lateral
// acceleration, tire slip, rolling resistance and drive thrust, or why it
// failed (bogged down, ran off the corridor, spun).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "wheelbase/config.hpp"
#include "wheelbase/sim/circuit.hpp"
#include "wheelbase/surface.hpp"

namespace wheelbase::sim {

enum class PathSimulationStatus : std::uint8_t { Completed, BoggedDown, DepartedCorridor, YawInstability, TimeLimit };

std::string_view path_simulation_status_name(PathSimulationStatus s);

struct PathSimulationResult {
    std::string path_name;
    std::optional<std::string> failure_reason;  // for BoggedDown, DepartedCorridor and YawInstability
    float path_length_m = 0;
    float distance_covered_m = 0;  // furthest station reached
    float completion_pct = 0;
    float total_time_s = 0;
    float avg_speed_kmh = 0;
    float max_speed_kmh = 0;
    float max_lateral_deviation_m = 0;
    float rms_lateral_deviation_m = 0;
    float max_lateral_accel_g = 0;
    float mean_lateral_accel_g = 0;
    float max_slip_angle_deg = 0;
    float mean_front_slip_angle_deg = 0;
    float mean_rear_slip_angle_deg = 0;
    float max_rolling_resistance_n = 0;
    float mean_rolling_resistance_n = 0;
    float max_drive_thrust_n = 0;
    float mean_drive_thrust_n = 0;
    PathSimulationStatus status = PathSimulationStatus::TimeLimit;
    SurfaceType surface = SurfaceType::Asphalt;
};

// Grip acceleration of a surface (m/s^2): g x its reference deceleration.
float surface_grip_accel(SurfaceType s);

// Refused for a path without points and for a time step that is not a
// positive finite number (or too small to reach the time limit).
base::Result<PathSimulationResult> simulate_sim_path(const CarConfigRaw& config, SurfaceType surface,
                                                     const SimPath& path, float max_duration_s, float dt_s);

// The failure rules of a run, fed after every step: the stuck, off-corridor
// and spin timers with their thresholds.
struct PathFailureWatch {
    float stuck_s = 0;
    float off_corridor_s = 0;
    float spin_s = 0;

    // The status the step ends the run with, if any (Completed is decided before).
    std::optional<PathSimulationStatus> after_step(float t, float dt, float speed, float lateral_m,
                                                   float sideslip_deg);
};

}  // namespace wheelbase::sim
