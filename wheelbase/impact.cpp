/*
 * Classifies where a hit lands on the car body, turns its impulse into lost health, launches cars
 * off ramps, and computes slipstream and damaged drag. A hit flows from apply_impact through
 * classify_impact, which picks a zone in the car's own frame, to apply_impact_damage, which uses
 * that zone as a row of impact_table. All ramp launches end in launch_from_ramp, which rewrites
 * the velocity and starts the airborne state. The wheel health lowered by hits feeds back there,
 * because a badly damaged corner raises the launch's vertical speed.
 */
#include "wheelbase/impact.hpp"

#include <cmath>

#include "base/arith.hpp"
#include "wheelbase/body.hpp"
#include "wheelbase/step_frame.hpp"

namespace wheelbase {

using base::clamp_keep_nan;
using base::fmax_nan;
using base::fmin_nan;

namespace {

// Each placement column splits the hit completely: body, engine and the wheel share counted once
// per damaged corner add up to 1. The first column of Front gives 0.2 + 0.7 + 2 x 0.05 = 1, so an
// edited share needs a matching change elsewhere in its column.
struct ImpactRow {
    std::array<float, 3> body;    // by EnginePlacement
    std::array<float, 3> engine;
    std::array<float, 3> wheels;  // per damaged corner
    std::array<int, 2> corners;   // -1 for none
};

// Rows in ImpactZone order.
constexpr std::array<ImpactRow, 8> impact_table = {{
    {{0.2f, 0.65f, 0.7f}, {0.7f, 0.05f, 0.0f}, {0.05f, 0.15f, 0.15f}, {0, 1}},        // Front
    {{0.75f, 0.45f, 0.15f}, {0.05f, 0.4f, 0.75f}, {0.1f, 0.075f, 0.05f}, {2, 3}},     // Rear
    {{0.6f, 0.4f, 0.5f}, {0.15f, 0.45f, 0.3f}, {0.125f, 0.075f, 0.1f}, {0, 2}},       // LeftSide
    {{0.6f, 0.4f, 0.5f}, {0.15f, 0.45f, 0.3f}, {0.125f, 0.075f, 0.1f}, {1, 3}},       // RightSide
    {{0.25f, 0.35f, 0.35f}, {0.15f, 0.0f, 0.0f}, {0.6f, 0.65f, 0.65f}, {0, -1}},      // FrontLeft
    {{0.25f, 0.35f, 0.35f}, {0.15f, 0.0f, 0.0f}, {0.6f, 0.65f, 0.65f}, {1, -1}},      // FrontRight
    {{0.4f, 0.25f, 0.15f}, {0.05f, 0.25f, 0.35f}, {0.55f, 0.5f, 0.5f}, {2, -1}},      // RearLeft
    {{0.4f, 0.25f, 0.15f}, {0.05f, 0.25f, 0.35f}, {0.55f, 0.5f, 0.5f}, {3, -1}},      // RearRight
}};

Vec2 forward_of(const Car& car) { return {std::cos(car.heading), std::sin(car.heading)}; }
Vec2 right_of(const Car& car) { return {std::sin(car.heading), -std::cos(car.heading)}; }

}  // namespace

// Splits the offset from the car's position into g (forward) and h (to the right). With a half
// width of 0.99 and cg_to_front 1.35, a point with h = 0.6 and g = 1.0 passes 0.5445 and 0.95,
// giving FrontRight. Points nearer the centre line become Front or Rear by the sign of g alone,
// and NaN offsets end as Rear.
ImpactZone classify_impact(const Car& car, Vec2 point) {
    const CarConfigRaw& c = car.config;
    const Vec2 p = point - car.position;
    const float h = dot(p, right_of(car));
    const float g = dot(p, forward_of(car));
    const float half_width = fmax_nan(c.chassis.body_width / 2.0f, c.track_width / 2.0f);
    if (std::fabs(h) > 0.55f * half_width) {
        const bool right = h > 0.0f;
        if (g >= c.cg_to_front - 0.4f) return right ? ImpactZone::FrontRight : ImpactZone::FrontLeft;
        if (g <= 0.4f - c.cg_to_rear) return right ? ImpactZone::RearRight : ImpactZone::RearLeft;
        return right ? ImpactZone::RightSide : ImpactZone::LeftSide;
    }
    return g >= 0.0f ? ImpactZone::Front : ImpactZone::Rear;
}

// The enum value indexes the table directly, so rows and ImpactZone must keep the same order. An
// impulse of 2500 leaves x = 2000; with the first column of Front the body loses 2000 x 0.2 /
// 10000 = 0.04 and the engine 2000 x 0.7 / 5000 = 0.28.
float apply_impact_damage(Car& car, ImpactZone zone, float impulse) {
    const CarConfigRaw& c = car.config;
    // Written as a negated comparison so that a NaN impulse is refused too.
    if (!(impulse > 0.0f) || !c.damage_enabled) return 0.0f;
    const float x = impulse - 500.0f;
    if (!(x > 0.0f)) return 0.0f;
    const ImpactRow& row = impact_table[static_cast<std::size_t>(zone)];
    const std::size_t placement = static_cast<std::size_t>(c.engine_placement);
    car.body_health = clamp_keep_nan(car.body_health - x * row.body[placement] / 10000.0f, 0.0f, 1.0f);
    car.engine_health = clamp_keep_nan(car.engine_health - x * row.engine[placement] / 5000.0f, 0.0f, 1.0f);
    car.chassis_health = car.body_health;
    const float corner3_before = car.wheel_health[3];
    // Corners 0 and 1 are front, 2 and 3 rear; a corner zone names one wheel and fills the other
    // slot with -1.
    for (int k : row.corners) {
        if (k < 0) continue;
        const SuspensionCornerConfig& corner = k < 2 ? c.suspension.front : c.suspension.rear;
        const float strength = CORNER_STRENGTH[index_of(corner.archetype)];
        car.wheel_health[k] =
            clamp_keep_nan(car.wheel_health[k] - x * row.wheels[placement] / strength, 0.0f, 1.0f);
    }
    // A hit that takes corner 3 down to 0 also returns 0.
    return car.wheel_health[3] != corner3_before ? car.wheel_health[3] : 0.0f;
}

std::pair<float, ImpactZone> apply_impact(Car& car, Vec2 point, float impulse) {
    const ImpactZone zone = classify_impact(car, point);
    return {apply_impact_damage(car, zone, impulse), zone};
}

// Only the velocity component along the ramp is turned upward; sideways motion stays, and motion
// against the ramp counts as 0. An unusable direction leaves the velocity unchanged with no
// vertical speed, yet the car still becomes airborne.
bool launch_from_ramp(Car& car, Vec2 direction, float launch_angle_deg, float lip_height) {
    const float len = length(direction);
    const bool usable = len > 0.0f && std::isfinite(len);
    const Vec2 n = usable ? direction / len : Vec2{};
    const float along = fmax_nan(dot(car.velocity, n), 0.0f);
    const float angle = launch_angle_deg * deg_to_rad;
    car.velocity = car.velocity - along * n + (along * std::cos(angle)) * n;
    car.speed = length(car.velocity);
    float weakest = 1.0f;
    for (float h : car.wheel_health) weakest = fmin_nan(weakest, h);
    // A damaged car's suspension soaks up less of the kick.
    const float soak = weakest >= 0.85f ? 0.75f : 1.0f - 0.25f * weakest / 0.85f;
    // At 20 m/s along a 30 degree ramp with healthy wheels this gives 0.5 x 20 x 0.75 = 7.5. The
    // soak factor stays continuous at health 0.85 and rises to 1 at health 0.
    car.vertical_speed = std::sin(angle) * along * soak;
    car.height = fmax_nan(lip_height, 0.05f);
    car.airborne = true;
    car.airtime = 0.0f;
    car.jump_count += 1;
    return usable;
}

bool launch_car(Car& car, Vec2 direction, float launch_angle_deg) {
    return launch_from_ramp(car, direction, launch_angle_deg, 0.05f);
}

// The airborne test prevents a second launch in mid-jump, as launch_from_ramp sets that flag.
bool try_ramp_launch(Car& car, bool on_ramp, const JumpRampProperties& ramp) {
    if (!on_ramp || car.airborne || !(dot(car.velocity, ramp.direction) > 3.5f)) return false;
    launch_from_ramp(car, ramp.direction, ramp.launch_angle_deg, fmax_nan(ramp.lip_height, 0.05f));
    return true;
}

// Takes the strongest single effect, not a sum. A car 17 m ahead and 1.4 m to the side gives 0.5 x
// 0.38 x 0.5 = 0.095; one 6 m directly behind gives 0.06 x 0.5 = 0.03.
float slipstream_strength(const Car& car, std::span<const Car* const> others) {
    if (!(car.speed >= 20.0f)) return 0.0f;
    const Vec2 fwd = forward_of(car);
    const Vec2 right = right_of(car);
    float best = 0.0f;
    for (const Car* other : others) {
        if (other == nullptr || other == &car || other->speed < 15.0f) continue;
        const Vec2 e = other->position - car.position;
        const float ahead = dot(e, fwd);
        const float lat = std::fabs(dot(e, right));
        float k = 0.0f;
        if (ahead > 2.0f && ahead < 32.0f && lat < 2.8f)
            k = (1.0f - (ahead - 2.0f) / 30.0f) * 0.38f * clamp_keep_nan(1.0f - lat / 2.8f, 0.0f, 1.0f);
        else if (ahead > -10.0f && ahead < -2.0f && lat < 2.0f)
            k = 0.06f * (1.0f - 0.125f * (-2.0f - ahead)) * (1.0f - 0.5f * lat);
        if (k > best) best = k;
    }
    return best;
}

// Capping aero_damage at 0.5 keeps the first factor at 0.5 or more; aero_damage 0.2 with pushrod
// drag gives 0.8 x 1.4 = 1.12 times the configured coefficient.
float effective_drag_coefficient(const Car& car) {
    return (1.0f - clamp_keep_nan(car.aero_damage, 0.0f, 0.5f)) * car.config.air_drag_coefficient *
           (pushrod_damage_drag(car) ? 1.4f : 1.0f);
}

}  // namespace wheelbase
