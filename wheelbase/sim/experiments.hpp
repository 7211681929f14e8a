#pragma once
// Braking and reversing experiments beside the standard protocols: straight
// braking with an optional steering pulse, split-friction braking, braking
// in a corner, pulsed (cadence) braking, reversing straight and reversing
// with steering, and both reverse experiments over a list of vehicles.
//
// The conventions are the protocols': km/h in and out, g = 9.80665, angles in
// degrees. A time step that is not a positive finite number is refused.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "wheelbase/config.hpp"
#include "wheelbase/surface.hpp"

namespace wheelbase::sim {

enum class BrakingStabilityRating : std::uint8_t { StableStop, MinorInstability, MajorInstability };
enum class SplitMuStatus : std::uint8_t { HeldLane, Pulled, SpunOut };
enum class CorneringBrakingBehavior : std::uint8_t { HeldLine, RanWide, SpunOut };
enum class ReverseSteerStatus : std::uint8_t { Responsive, SpunOut, Unresponsive };

struct BrakingStraightLineResult {
    float speed_kmh = 0;
    float stopping_distance_m = 0;
    float stopping_time_s = 0;
    float avg_decel_g = 0;
    float peak_decel_g = 0;
    float peak_yaw_rate_deg_s = 0;
    float peak_sideslip_deg = 0;
    float lateral_drift_m = 0;     // |final y|
    float heading_change_deg = 0;  // |final heading|
    float front_lock_time_s = 0;
    float rear_lock_time_s = 0;
    float abs_active_pct = 0;      // steps with the ABS flag set
    SurfaceType surface = SurfaceType::Asphalt;
    BrakingStabilityRating stability = BrakingStabilityRating::StableStop;
    bool steer_pulse = false;
};

struct BrakingSplitMuResult {
    float speed_kmh = 0;
    float stopping_distance_m = 0;
    float stopping_time_s = 0;
    float avg_decel_g = 0;
    float peak_yaw_rate_deg_s = 0;
    float peak_sideslip_deg = 0;
    float lateral_drift_m = 0;
    float heading_change_deg = 0;
    SurfaceType surface_left = SurfaceType::Asphalt;
    SurfaceType surface_right = SurfaceType::Asphalt;
    SplitMuStatus status = SplitMuStatus::HeldLane;
};

struct BrakingCorneringResult {
    float speed_kmh = 0;
    float radius_m = 0;
    float peak_yaw_rate_deg_s = 0;
    float peak_sideslip_deg = 0;
    float stop_displacement_m = 0;     // start point to final position
    float max_radial_deviation_m = 0;  // largest |distance from the centre - radius|
    SurfaceType surface = SurfaceType::Asphalt;
    CorneringBrakingBehavior behavior = CorneringBrakingBehavior::HeldLine;
};

struct BrakingCadenceResult {
    float speed_kmh = 0;
    float stopping_distance_m = 0;
    float stopping_time_s = 0;
    float avg_decel_g = 0;
    float mean_recovery_ms = 0;  // release until every wheel slips below 0.12
    std::uint32_t locked_release_count = 0;
    std::uint32_t brake_cycle_count = 0;  // at least 1
    SurfaceType surface = SurfaceType::Asphalt;
};

struct ReverseStraightLineResult {
    float duration_s = 0;
    float final_speed_kmh = 0;
    float distance_m = 0;
    float heading_deviation_deg = 0;
    float lateral_drift_m = 0;
    float peak_yaw_rate_deg_s = 0;
    SurfaceType surface = SurfaceType::Asphalt;
    bool tracks_straight = false;
};

struct ReverseStepSteerResult {
    float peak_yaw_rate_pos_steer_deg_s = 0;
    float peak_yaw_rate_neg_steer_deg_s = 0;
    float yaw_asymmetry_pct = 0;
    float countersteer_response_ms = 0;  // 1500 when the yaw never reversed
    float final_yaw_rate_deg_s = 0;
    SurfaceType surface = SurfaceType::Asphalt;
    ReverseSteerStatus status = ReverseSteerStatus::Responsive;
};

struct ReverseExperimentEntry {
    std::string_view vehicle_id;
    std::string_view vehicle_name;
    std::string_view category;
    const CarConfigRaw& config;
};

struct ReverseExperimentResult {
    std::string vehicle_id;
    std::string vehicle_name;
    std::string category;
    ReverseStepSteerResult step_steer;
    ReverseStraightLineResult straight_line;
};

base::Result<BrakingStraightLineResult> run_braking_straight_line(const CarConfigRaw& config, SurfaceType surface,
                                                                  float speed_kmh, bool steer_pulse, float dt_s);
base::Result<BrakingSplitMuResult> run_braking_split_mu(const CarConfigRaw& config, SurfaceType left,
                                                        SurfaceType right, float speed_kmh, float dt_s);
base::Result<BrakingCorneringResult> run_braking_cornering(const CarConfigRaw& config, SurfaceType surface,
                                                           float radius_m, float speed_kmh, float dt_s);
base::Result<BrakingCadenceResult> run_braking_cadence(const CarConfigRaw& config, SurfaceType surface,
                                                       float speed_kmh, float dt_s);
base::Result<ReverseStraightLineResult> run_reverse_straight_line(const CarConfigRaw& config, SurfaceType surface,
                                                                  float duration_s, float dt_s);
base::Result<ReverseStepSteerResult> run_reverse_step_steer(const CarConfigRaw& config, SurfaceType surface,
                                                            float dt_s);
base::Result<std::vector<ReverseExperimentResult>> run_reverse_experiment(
    std::span<const ReverseExperimentEntry> entries, SurfaceType surface, float dt_s);

// The rules of the runs, for callers that chart or check them.

// Steer of the straight-braking pulse for a step starting at `elapsed_s`.
float braking_pulse_steer(float elapsed_s, bool steer_pulse);
BrakingStabilityRating braking_stability(float peak_yaw_rate_deg_s, float heading_change_deg);
SplitMuStatus split_mu_status(float heading_change_deg, float peak_sideslip_deg, float lateral_drift_m);
CorneringBrakingBehavior cornering_braking_behavior(float peak_sideslip_deg, float max_radial_deviation_m);
ReverseSteerStatus reverse_steer_status(float jturn_peak_sideslip_deg, float final_yaw_rate_deg_s,
                                        float peak_yaw_rate_deg_s);

// The release bookkeeping of cadence braking, one call after each step with
// the elapsed time and the four slip ratios. A release opens once per cadence
// period, when the brake lets go; it closes when every wheel slips below 0.12.
class CadenceReleaseTracker {
public:
    static constexpr float period_s = 0.3f;

    void after_step(float t, const std::array<float, 4>& slip_ratio);

    std::uint32_t brake_cycle_count() const { return cycles_ < 1 ? 1 : cycles_; }
    std::uint32_t locked_release_count() const { return locked_releases_; }
    float mean_recovery_ms() const;
    const std::vector<float>& recoveries_ms() const { return recoveries_ms_; }

private:
    std::uint32_t last_period_ = 0;
    std::uint32_t cycles_ = 0;
    std::uint32_t locked_releases_ = 0;
    bool open_ = false;
    bool opened_any_ = false;
    std::uint32_t opened_period_ = 0;
    float opened_at_ = 0;
    std::vector<float> recoveries_ms_;
};

}  // namespace wheelbase::sim
