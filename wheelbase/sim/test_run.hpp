#pragma once
// One run of a test manoeuvre: a fresh car, a fixed time step, the clock and
// a trace of every step. The protocols, the experiments and the path
// simulation all drive their cars through it.
//
// Units inside a run are SI; results give speeds in km/h, accelerations in g
// (9.80665 m/s^2) and angles in degrees.

#include <array>
#include <vector>

#include "base/result.hpp"
#include "wheelbase/car.hpp"
#include "wheelbase/config.hpp"
#include "wheelbase/surface.hpp"
#include "wheelbase/vec2.hpp"

namespace wheelbase::sim {

inline constexpr float standard_gravity = 9.80665f;  // m/s^2, the test tools' g
inline constexpr float rad_to_deg = 57.29578f;
inline constexpr float kmh_per_mps = 3.6f;
inline constexpr float stopped_speed_mps = 0.05f;     // "stopped" means at most this

struct TraceSample {
    std::array<float, 4> wheel_slip_ratio{};  // wheel order of the car
    std::array<float, 4> wheel_slip_angle{};  // rad
    Vec2 position{};                          // m
    float time_s = 0;                         // elapsed after the step
    float speed_mps = 0;
    float speed_kmh = 0;
    Vec2 accel_g{};                           // longitudinal, lateral
    float heading = 0;                        // rad
    float yaw_rate = 0;                       // rad/s
    float steer_angle = 0;                    // rad
    float sideslip = 0;                       // rad
    bool abs_active = false;
    bool tcs_active = false;
    bool esc_active = false;
};

struct TestRun {
    std::vector<TraceSample> trace;
    Car car;
    float elapsed_s = 0;
    float dt_s = 0;
    bool record_trace = true;
};

// A car at rest at the origin, heading 0, from the configuration.
TestRun new_test_run(const CarConfigRaw& config, float dt_s);

// One step with the same surface under all four wheels, then the clock and
// the trace. False (and nothing changed) when the car step refuses the time step.
bool step_test_run(TestRun& run, const CarControls& controls, SurfaceType surface);
bool step_test_run_on(TestRun& run, const CarControls& controls, const std::array<SurfaceType, 4>& surfaces);

// The car at (x, y) with the heading and velocity, its wheels rolling without slip.
TestRun place_test_car(TestRun run, float x, float y, float heading, float vx, float vy);

// A fresh run with the car at v_mps along +x from the origin.
TestRun new_test_run_at_speed(const CarConfigRaw& config, float dt_s, float v_mps);

// The four wheels' slip ratios after the last step, in the car's wheel order.
std::array<float, 4> wheel_slip_ratios(const Car& car);

// Steering input that holds the car's wheelbase on a counter-clockwise circle
// of the radius, from its steering lock (not clamped).
float circle_steer(const CarConfigRaw& config, float radius_m);

// A run steps while its clock is below the limit: the step must be a positive
// finite time large enough to move a clock near the limit, or the loop would
// never end.
base::Status check_time_step(float dt_s, float limit_s);

inline bool is_stopped(const Car& car) { return car.speed <= stopped_speed_mps; }

// A travelled distance fit to divide by: at least 0.1 m.
float divisor_distance(float distance_m);

// Mean deceleration in g of a stop from v_mps within the distance (already raised).
inline float mean_decel_g(float v_mps, float distance_m) {
    return v_mps * v_mps / (2.0f * distance_m * standard_gravity);
}

// The distance, time and mean deceleration of a stop from v_mps along +x,
// into any result record with these three members.
template <typename Result>
void record_stop(Result& r, const TestRun& run, float v_mps) {
    r.stopping_distance_m = divisor_distance(run.car.position.x);
    r.stopping_time_s = run.elapsed_s;
    r.avg_decel_g = mean_decel_g(v_mps, r.stopping_distance_m);
}

}  // namespace wheelbase::sim
