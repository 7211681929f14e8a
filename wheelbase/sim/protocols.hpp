#pragma once
// The five standard test protocols: A acceleration, B straight-line braking,
// C constant-radius skidpad, D step steer, E coast-down. Each builds a fresh
// car from a copy of the configuration, drives it with a fixed control law on
// one surface and returns its result record; the records have a JSON form
// for the benchmark dataset.
//
// A time step that is not a positive finite number (or too small to reach
// the run's time limit) is refused with an error instead of looping.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "wheelbase/config.hpp"
#include "wheelbase/surface.hpp"

namespace wheelbase::sim {

enum class SkidpadDepartureMode : std::uint8_t { Understeer, OversteerSpin, Timeout };
enum class StepSteerStatus : std::uint8_t { Stable, Drifting, Spun };

std::string_view skidpad_departure_mode_name(SkidpadDepartureMode m);
std::string_view step_steer_status_name(StepSteerStatus s);

struct ProtocolAResult {
    SurfaceType surface = SurfaceType::Asphalt;
    std::optional<float> t50_s;   // s from the start
    std::optional<float> t100_s;
    std::optional<float> t160_s;
    std::optional<float> t400m_s;
    std::optional<float> v400m_kmh;
    float peak_accel_g = 0;
    float wheelspin_loss_index = 0;  // s of driven-wheel slip beyond 0.15, weighted
    float v_terminal_kmh = 0;
    float total_sim_time_s = 0;
};

struct ProtocolBResult {
    SurfaceType surface = SurfaceType::Asphalt;
    float v0_kmh = 0;
    float stopping_distance_m = 0;
    float stopping_time_s = 0;
    float avg_decel_g = 0;
    float peak_decel_g = 0;
    float lockup_duration_s = 0;
    float abs_efficiency = 0;  // share of the surface's reference deceleration, at most 1.5
};

struct ProtocolCResult {
    SurfaceType surface = SurfaceType::Asphalt;
    float radius_m = 0;
    float peak_lateral_accel_g = 0;
    float critical_speed_kmh = 0;
    float sideslip_at_limit_deg = 0;
    float understeer_gradient = 0;  // degrees of steer per g
    SkidpadDepartureMode departure_mode = SkidpadDepartureMode::Timeout;
    float test_duration_s = 0;
};

struct ProtocolDResult {
    SurfaceType surface = SurfaceType::Asphalt;
    float test_speed_kmh = 0;
    float peak_yaw_rate_deg_s = 0;
    float yaw_response_delay_s = 0;
    float max_sideslip_deg = 0;
    StepSteerStatus recovery_status = StepSteerStatus::Stable;
};

struct ProtocolEResult {
    SurfaceType surface = SurfaceType::Asphalt;
    float v0_kmh = 0;
    float coast_time_s = 0;
    float coast_distance_m = 0;
    float avg_drag_decel_g = 0;
};

base::Result<ProtocolAResult> run_acceleration_test(const CarConfigRaw& config, SurfaceType surface,
                                                    float max_duration_s, float dt_s);
base::Result<ProtocolBResult> run_braking_test(const CarConfigRaw& config, SurfaceType surface, float v0_kmh,
                                               float dt_s);
base::Result<ProtocolCResult> run_skidpad_test(const CarConfigRaw& config, SurfaceType surface, float radius_m,
                                               float dt_s);
base::Result<ProtocolDResult> run_step_steer_test(const CarConfigRaw& config, SurfaceType surface, float speed_kmh,
                                                  float dt_s);
base::Result<ProtocolEResult> run_coast_down_test(const CarConfigRaw& config, SurfaceType surface, float v0_kmh,
                                                  float dt_s);

// The rules of the runs, for callers that chart or check them.

// Slip of the driven wheels from the four slip ratios: the front pair above a
// front drive share of 0.8, the rear pair at 0.2 or below, all four between.
float driven_wheel_slip(const std::array<float, 4>& slip_ratio, float drive_bias);
// Mean deceleration as a share of the surface's reference, capped at 1.5.
float braking_efficiency(float avg_decel_g, SurfaceType surface);
// Degrees of steer per g between the entry a quarter into the lists and the
// last one; 0 with fewer than ten entries or less than 0.05 g apart.
float understeer_gradient(std::span<const float> steer_deg, std::span<const float> lateral_g);
// How a skidpad step ends the run, if it does: a spin (sideslip above 40
// degrees) first, then running more than 4.5 m off the circle after 1.5 s.
std::optional<SkidpadDepartureMode> skidpad_departure(float t, float sideslip_deg, float radius_error_m);
// The step-steer input at a time: +0.4, then -0.4 from 1.5 s, 0 from 3 s.
float step_steer_input(float t);
StepSteerStatus step_steer_status(float max_sideslip_deg, float final_yaw_rate_deg_s, float final_sideslip_deg);

// JSON form: keys in member order, the enums by variant name, empty optional
// values and non-finite numbers as null.
void write_protocol_a_result(base::json::Writer& w, const ProtocolAResult& r);
void write_protocol_b_result(base::json::Writer& w, const ProtocolBResult& r);
void write_protocol_c_result(base::json::Writer& w, const ProtocolCResult& r);
void write_protocol_d_result(base::json::Writer& w, const ProtocolDResult& r);
void write_protocol_e_result(base::json::Writer& w, const ProtocolEResult& r);

}  // namespace wheelbase::sim
