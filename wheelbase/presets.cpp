/*
 * Builds complete vehicle configurations, either from table columns or from a partial record whose
 * gaps are filled by rules. A preset starts from a default CarConfigRaw, takes its numbers from
 * number_rows and its other members from preset_parts, and is then normalised. Completion copies
 * the given members, derives the missing ones and ends in the same normalisation; it meets the
 * presets only where a kart-style chassis borrows the kart suspension. The tire model functions at
 * the end are separate and fill a tire record, finding the peak slip angle numerically when only
 * curve coefficients are given.
 */
#include "wheelbase/presets.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "base/arith.hpp"

namespace wheelbase {

namespace {

// The five presets, in the column order of the tables below.
enum Preset : std::size_t { kart, live_axle, drift, awd_rally, rear_engine_offroad, preset_count };

using CR = CarConfigRaw;
using Values = std::array<float, preset_count>;

// A member left at its default_car_config value.
constexpr float keep = std::numeric_limits<float>::quiet_NaN();

// One number of the configuration and its value in each preset.
struct NumberRow {
    // An accessor returning a reference, so one row type can reach nested members such as
    // tire.grip as well as top-level ones.
    float& (*member)(CR&);
    // A row written with too few values is filled up with 0, which is not the keep marker and
    // would overwrite the default.
    Values values;
};

// The lambda captures nothing, which lets it convert to the plain function pointer in NumberRow.
#define MEMBER(path) [](CR& c) -> float& { return c.path; }

// Rows as the presets are written down: mass properties, drivetrain, steering,
// aerodynamics, tire, terrain, chassis outline, assists, suspension.
const NumberRow number_rows[] = {
    // clang-format off
    //                                            kart      live axle  drift    awd rally  rear engine
    {MEMBER(mass),                              {180.0f,   1260.0f,   980.0f,  1050.0f,   590.0f}},
    {MEMBER(inertia),                           {120.0f,   1680.0f,   1250.0f, 1450.0f,   720.0f}},
    {MEMBER(wheelbase),                         {1.05f,    2.75f,     2.4f,    2.4f,      2.4f}},
    {MEMBER(track_width),                       {0.85f,    1.85f,     1.4f,    1.4f,      1.75f}},
    {MEMBER(cg_to_front),                       {0.6f,     1.35f,     1.1f,    1.1f,      1.44f}},
    {MEMBER(cg_to_rear),                        {0.45f,    1.4f,      1.3f,    1.3f,      0.96f}},
    {MEMBER(cg_height),                         {0.18f,    0.32f,     0.35f,   0.42f,     0.46f}},
    {MEMBER(max_engine_force),                  {2200.0f,  11800.0f,  8200.0f, 7500.0f,   8800.0f}},
    {MEMBER(max_reverse_force),                 {1430.0f,  7670.0f,   5330.0f, 4875.0f,   5000.0f}},
    {MEMBER(max_brake_force),                   {2400.0f,  21000.0f,  11500.0f, 11500.0f, 11500.0f}},
    {MEMBER(handbrake_force),                   {1800.0f,  7000.0f,   7500.0f, 7500.0f,   8200.0f}},
    {MEMBER(brake_bias),                        {0.54f,    0.57f,     0.56f,   0.62f,     0.58f}},
    {MEMBER(drive_bias),                        {0.0f,     0.0f,      0.0f,    0.5f,      0.0f}},
    {MEMBER(top_speed_mps),                     {32.0f,    89.0f,     58.0f,   58.0f,     55.5f}},
    {MEMBER(max_steer_angle),                   {0.73f,    0.47f,     0.78f,   0.68f,     0.65f}},
    {MEMBER(steer_speed),                       {10.5f,    7.5f,      5.5f,    5.5f,      8.5f}},
    {MEMBER(steer_return_speed),                {14.0f,    10.0f,     7.0f,    7.0f,      9.5f}},
    {MEMBER(counter_steer_assist),              {1.25f,    1.35f,     1.6f,    1.3f,      1.55f}},
    {MEMBER(air_drag_coefficient),              {0.35f,    0.52f,     0.42f,   0.42f,     0.48f}},
    {MEMBER(lateral_drag_coefficient),          {1.0f,     1.35f,     1.2f,    1.2f,      1.4f}},
    {MEMBER(rolling_resistance_coefficient),    {0.018f,   0.013f,    0.015f,  0.015f,    0.018f}},
    {MEMBER(angular_damping),                   {35.0f,    148.0f,    114.0f,  126.0f,    135.7f}},
    {MEMBER(roll_balance),                      {0.5f,     0.51f,     0.5f,    0.66f,     0.42f}},
    {MEMBER(weight_transfer_hz),                {5.0f,     3.0f,      3.0f,    2.5f,      2.5f}},
    {MEMBER(caster_jacking_factor),             {1.25f,    0.0f,      0.0f,    0.0f,      0.0f}},
    {MEMBER(engine_braking_coefficient),        {0.18f,    0.18f,     0.1f,    0.14f,     0.14f}},
    {MEMBER(engine_brake_front_share),          {0.35f,    0.35f,     0.35f,   0.5f,      0.35f}},
    {MEMBER(downforce_coefficient),             {0.1f,     1.25f,     0.45f,   0.7f,      0.35f}},
    {MEMBER(tire.grip),                         {1.35f,    1.1f,      1.0f,    1.0f,      1.2f}},
    {MEMBER(tire.peak_slip_angle_deg),          {7.0f,     8.5f,      10.5f,   12.7f,     15.0f}},
    {MEMBER(tire.slide_grip),                   {0.88f,    0.86f,     0.92f,   0.9f,      0.94f}},
    {MEMBER(tire.load_sensitivity),             {0.15f,    0.15f,     0.15f,   0.15f,     0.1f}},
    {MEMBER(tire.skid_threshold),               {0.08f,    0.09f,     0.1f,    0.1f,      0.08f}},
    {MEMBER(tire.skid_full_threshold),          {0.28f,    0.28f,     0.35f,   0.35f,     0.28f}},
    {MEMBER(rear_axle.grip_scale),              {1.111111f, 1.0f,     1.0f,    1.0f,      1.0f}},
    {MEMBER(rear_axle.peak_slip_scale),         {0.85f,    0.85f,     1.0f,    0.81f,     0.85f}},
    {MEMBER(terrain.sand_flotation),            {1.0f,     1.0f,      1.0f,    0.7f,      0.3f}},
    {MEMBER(terrain.mud_flotation),             {1.0f,     1.0f,      1.0f,    0.7f,      0.65f}},
    {MEMBER(terrain.ice_grip_multiplier),       {0.8f,     1.0f,      1.0f,    3.5f,      1.5f}},
    {MEMBER(chassis.front_overhang),            {0.16f,    0.98f,     keep,    0.76f,     0.15f}},
    {MEMBER(chassis.rear_overhang),             {0.12f,    1.25f,     keep,    0.68f,     0.42f}},
    {MEMBER(chassis.body_width),                {1.1f,     1.98f,     keep,    1.82f,     1.95f}},
    {MEMBER(chassis.cabin_start_offset),        {-0.15f,   -0.45f,    keep,    -0.35f,    -0.4f}},
    {MEMBER(chassis.cabin_end_offset),          {0.1f,     0.35f,     keep,    0.25f,     0.25f}},
    {MEMBER(chassis.headlight_spread),          {0.65f,    0.7f,      keep,    0.65f,     0.6f}},
    {MEMBER(chassis.taillight_spread),          {0.7f,     0.75f,     keep,    0.7f,      0.65f}},
    {MEMBER(chassis.light_inset),               {0.05f,    0.06f,     keep,    0.05f,     0.05f}},
    {MEMBER(assists.tcs_slip_threshold),        {0.16f,    0.45f,     0.45f,   keep,      0.45f}},
    {MEMBER(assists.tcs_strength),              {0.7f,     0.25f,     0.25f,   keep,      0.25f}},
    {MEMBER(assists.tcs_slip_angle_deg),        {12.0f,    32.0f,     32.0f,   keep,      32.0f}},
    {MEMBER(assists.esc_sideslip_limit_deg),    {12.0f,    38.0f,     38.0f,   keep,      38.0f}},
    {MEMBER(assists.esc_yaw_threshold),         {0.4f,     0.4f,      0.4f,    keep,      0.4f}},
    {MEMBER(assists.esc_strength),              {0.0f,     0.3f,      0.3f,    keep,      0.3f}},
    {MEMBER(assists.counter_steer_assist_strength), {0.6f, 0.55f,     0.55f,   keep,      0.55f}},
    {MEMBER(assists.abs_slip_threshold),        {0.2f,     0.2f,      0.2f,    keep,      0.2f}},
    {MEMBER(assists.abs_strength),              {0.75f,    0.75f,     0.75f,   keep,      0.75f}},
    {MEMBER(suspension.front_arb_rate),         {0.0f,     4800.0f,   keep,    1200.0f,   1200.0f}},
    {MEMBER(suspension.rear_arb_rate),          {0.0f,     1800.0f,   keep,    800.0f,    800.0f}},
    {MEMBER(suspension.front_roll_center_height), {0.02f,  0.09f,     keep,    0.16f,     0.16f}},
    {MEMBER(suspension.rear_roll_center_height),  {0.02f,  0.22f,     keep,    0.18f,     0.18f}},
    {MEMBER(suspension.response_frequency_hz),  {8.0f,     3.8f,      keep,    2.8f,      2.8f}},
    // clang-format on
};

#undef MEMBER

// The tables fill this by position, so the order radius, width, inertia must stay as it is.
struct WheelSize {
    float radius, width, inertia;
};

// The members that are not plain numbers, per preset.
struct PresetParts {
    EnginePlacement placement;
    DifferentialType front_differential;
    DifferentialType rear_differential;
    bool tcs_drift_bypass;
    bool esc_enabled;
    // One compound serves all four wheels of a preset.
    CompoundId compound;
    WheelSize front_wheels;
    WheelSize rear_wheels;
    bool keep_corners;  // the default double-wishbone corners
    // Both corners are ignored when keep_corners is true, which is why the drift preset can leave
    // them as empty braces.
    SuspensionCornerConfig front_corner;
    SuspensionCornerConfig rear_corner;
};

// Used on both axles of the kart preset, and through kart_suspension also for kart-style chassis
// that give no suspension.
constexpr SuspensionCornerConfig rigid_corner{SuspensionArchetype::rigid_kart, 450000.0f, 0.1f, 0.15f, 0.008f, 0.005f,
                                              0.0f, 0.0f};
// Shared by both axles of awd_rally and rear_engine_offroad, so a change here alters two presets
// at once.
constexpr SuspensionCornerConfig long_travel_corner{
    SuspensionArchetype::long_travel_off_road, 22000.0f, 0.45f, 0.65f, 0.24f, 0.18f, -0.015f, 0.6f};

// Indexed by Preset, like the columns of number_rows: a new preset needs its enumerator before
// preset_count, an entry at the same position here and a value in each number row.
const PresetParts preset_parts[preset_count] = {
    {EnginePlacement::mid_engine, DifferentialType::open(), DifferentialType::spool(), false, false,
     CompoundId::SoftSlick, {0.18f, 0.12f, 0.15f}, {0.2f, 0.21f, 0.24f}, false, rigid_corner, rigid_corner},
    {EnginePlacement::front_engine, DifferentialType::open(), DifferentialType::spool(), true, true,
     CompoundId::HardSlick, {0.36f, 0.3f, 1.65f}, {0.36f, 0.3f, 1.65f}, false,
     {SuspensionArchetype::double_wishbone, 65000.0f, 0.62f, 0.75f, 0.065f, 0.05f, -0.06f, 0.8f},
     {SuspensionArchetype::solid_live_axle, 55000.0f, 0.55f, 0.7f, 0.065f, 0.05f, 0.0f, 0.0f}},
    {EnginePlacement::front_engine, DifferentialType::open(), DifferentialType::limited_slip(0.48f, 0.16f, 62.0f),
     true, true, CompoundId::MediumSlick, {0.32f, 0.24f, 1.25f}, {0.32f, 0.24f, 1.25f}, true, {}, {}},
    {EnginePlacement::front_engine, DifferentialType::limited_slip(0.6f, 0.4f, 70.0f),
     DifferentialType::limited_slip(0.7f, 0.5f, 85.0f), false, true, CompoundId::AllTerrain,
     {0.33f, 0.22f, 1.3f}, {0.33f, 0.22f, 1.3f}, false, long_travel_corner, long_travel_corner},
    {EnginePlacement::rear_engine, DifferentialType::open(), DifferentialType::spool(), true, true,
     CompoundId::AllTerrain, {0.38f, 0.18f, 1.1f}, {0.42f, 0.38f, 1.85f}, false, long_travel_corner,
     long_travel_corner},
};

// Later writes win over earlier ones: defaults, then numbers, then parts, then normalisation. For
// drift, the chassis rows hold keep, so the default outline survives up to normalisation, while
// tire.slide_grip becomes 0.92.
CarConfigRaw build_preset(Preset p) {
    CarConfigRaw c;
    for (const NumberRow& row : number_rows) {
        const float v = row.values[p];
        // The test must be isnan, because NaN compares unequal even to keep itself.
        if (!std::isnan(v)) row.member(c) = v;
    }
    const PresetParts& parts = preset_parts[p];
    c.engine_placement = parts.placement;
    c.front_differential = parts.front_differential;
    c.rear_differential = parts.rear_differential;
    // These two flags are written for every preset, including awd_rally, whose assist numbers
    // otherwise stay at their defaults.
    c.assists.tcs_drift_bypass = parts.tcs_drift_bypass;
    c.assists.esc_enabled = parts.esc_enabled;
    if (!parts.keep_corners) {
        c.suspension.front = parts.front_corner;
        c.suspension.rear = parts.rear_corner;
    }
    // Wheels 0 and 1 are the front axle, 2 and 3 the rear; the kart thus gets radius 0.18 in front
    // and 0.2 behind.
    for (int k = 0; k < 4; ++k) {
        const WheelSize& size = k < 2 ? parts.front_wheels : parts.rear_wheels;
        TireConfigRaw& w = c.wheels[k];
        w.tire_radius = size.radius;
        w.tire_width = size.width;
        w.rotational_inertia = size.inertia;
        w.compound = builtin_compound(parts.compound);
    }
    // Has to come last, since it derives further values from the members set above.
    normalize_car_config(c);
    return c;
}

// The kart suspension, also the completion of a kart-style chassis.
SuspensionConfig kart_suspension() { return build_preset(kart).suspension; }

}  // namespace

CarConfigRaw kart_preset() { return build_preset(kart); }
// Forwards to kart_preset instead of repeating it, so the two cannot drift apart.
CarConfigRaw racing_kart_preset() { return kart_preset(); }
CarConfigRaw live_axle_preset() { return build_preset(live_axle); }
CarConfigRaw drift_preset() { return build_preset(drift); }
CarConfigRaw awd_rally_preset() { return build_preset(awd_rally); }
CarConfigRaw rear_engine_offroad_preset() { return build_preset(rear_engine_offroad); }

// Fills every optional, so complete_car_config applies none of its derivation rules to the result.
// Someone who then changes cg_to_front on the record must also reset roll_balance to have it
// derived again. A member added to the configuration needs a line both here and in
// complete_car_config, or it is lost on the way through.
CarConfigPartial partial_of(const CarConfigRaw& c) {
    CarConfigPartial p;
    p.engine_placement = c.engine_placement;
    p.damage_enabled = c.damage_enabled;
    p.mass = c.mass;
    p.inertia = c.inertia;
    p.wheelbase = c.wheelbase;
    p.track_width = c.track_width;
    p.cg_to_front = c.cg_to_front;
    p.cg_to_rear = c.cg_to_rear;
    p.cg_height = c.cg_height;
    p.max_engine_force = c.max_engine_force;
    p.max_reverse_force = c.max_reverse_force;
    p.max_brake_force = c.max_brake_force;
    p.handbrake_force = c.handbrake_force;
    p.brake_bias = c.brake_bias;
    p.drive_bias = c.drive_bias;
    // Assigning to the optional marks it as present even when the value equals the fallback, so an
    // open differential stays a given choice.
    p.front_differential = c.front_differential;
    p.rear_differential = c.rear_differential;
    p.top_speed_mps = c.top_speed_mps;
    p.max_steer_angle = c.max_steer_angle;
    p.steer_speed = c.steer_speed;
    p.steer_return_speed = c.steer_return_speed;
    p.counter_steer_assist = c.counter_steer_assist;
    p.air_drag_coefficient = c.air_drag_coefficient;
    p.lateral_drag_coefficient = c.lateral_drag_coefficient;
    p.rolling_resistance_coefficient = c.rolling_resistance_coefficient;
    p.angular_damping = c.angular_damping;
    p.roll_balance = c.roll_balance;
    p.weight_transfer_hz = c.weight_transfer_hz;
    p.caster_jacking_factor = c.caster_jacking_factor;
    p.engine_braking_coefficient = c.engine_braking_coefficient;
    p.engine_brake_front_share = c.engine_brake_front_share;
    p.downforce_coefficient = c.downforce_coefficient;
    p.tire = c.tire;
    p.rear_axle = c.rear_axle;
    p.assists = c.assists;
    p.terrain = c.terrain;
    p.player = c.player;
    // The four wheels travel as one optional array; there is no way to leave out a single wheel.
    p.wheels = c.wheels;
    p.chassis = c.chassis;
    p.suspension = c.suspension;
    return p;
}

// Only optional members get a fallback. The plain ones are copied as given, so one the caller
// never set enters the configuration as 0 and is not recognised as missing. The kart decision
// rests on caster_jacking_factor alone, not on mass or size, and steers the fallbacks for engine
// placement, rear differential and suspension.
CarConfigRaw complete_car_config(const CarConfigPartial& p) {
    // NaN is not above 0: such a chassis is not kart-style.
    const bool kart = p.caster_jacking_factor > 0.0f;
    CarConfigRaw c;
    c.engine_placement = p.engine_placement.value_or(kart ? EnginePlacement::mid_engine : EnginePlacement::front_engine);
    c.damage_enabled = p.damage_enabled.value_or(true);
    c.mass = p.mass;
    c.inertia = p.inertia;
    c.wheelbase = p.wheelbase;
    c.track_width = p.track_width;
    c.cg_to_front = p.cg_to_front;
    c.cg_to_rear = p.cg_to_rear;
    c.cg_height = p.cg_height;
    c.max_engine_force = p.max_engine_force;
    c.max_reverse_force = p.max_reverse_force;
    c.max_brake_force = p.max_brake_force;
    c.handbrake_force = p.handbrake_force;
    c.brake_bias = p.brake_bias;
    c.drive_bias = p.drive_bias;
    // The front fallback is open for every chassis; only the rear one depends on the kart
    // decision.
    c.front_differential = p.front_differential.value_or(DifferentialType::open());
    c.rear_differential = p.rear_differential.value_or(kart ? DifferentialType::spool()
                                                            : DifferentialType::limited_slip(0.5f, 0.3f, 60.0f));
    c.top_speed_mps = p.top_speed_mps;
    c.max_steer_angle = p.max_steer_angle;
    c.steer_speed = p.steer_speed;
    c.steer_return_speed = p.steer_return_speed;
    c.counter_steer_assist = p.counter_steer_assist;
    c.air_drag_coefficient = p.air_drag_coefficient;
    c.lateral_drag_coefficient = p.lateral_drag_coefficient;
    c.rolling_resistance_coefficient = p.rolling_resistance_coefficient;
    c.angular_damping = p.angular_damping;
    // The fallback is the rear distance's share of the axle spacing: cg_to_front 1.35 and
    // cg_to_rear 1.4 give 1.4 / 2.75 = 0.509. The floor of 0.001 avoids a division by zero when
    // both distances are 0.
    c.roll_balance =
        p.roll_balance.value_or(p.cg_to_rear / base::fmax_nan(p.cg_to_front + p.cg_to_rear, 0.001f));
    c.weight_transfer_hz = p.weight_transfer_hz.value_or(3.0f);
    c.caster_jacking_factor = p.caster_jacking_factor;
    c.engine_braking_coefficient = p.engine_braking_coefficient;
    // The front share grows with front drive: 0.35 at drive_bias 0, 0.5 at 0.5 and 0.65 at 1. The
    // clamp holds it in that range for a bias outside 0 to 1.
    c.engine_brake_front_share =
        p.engine_brake_front_share.value_or(0.35f + 0.3f * base::clamp_keep_nan(p.drive_bias, 0.0f, 1.0f));
    c.downforce_coefficient = p.downforce_coefficient;
    c.tire = p.tire;
    c.rear_axle = p.rear_axle;
    c.assists = p.assists;
    c.terrain = p.terrain;
    c.player = p.player;
    // A given array replaces the default wheels entirely; nothing is merged wheel by wheel.
    c.wheels = p.wheels.value_or(default_wheel_configs());
    // The outline is sized from the given wheelbase and track width, so both must be meaningful
    // when no chassis is supplied.
    c.chassis = p.chassis.value_or(chassis_from_dimensions(p.wheelbase, p.track_width));
    // The argument of value_or is evaluated even when a suspension is given, so a kart-style
    // chassis builds the whole kart preset each time. This cannot recurse, as build_preset does
    // not call back into completion.
    c.suspension = p.suspension.value_or(kart ? kart_suspension() : SuspensionConfig{});
    // Tire models, compound grips, shares and a missing outline, as normalisation derives them.
    normalize_car_config(c);
    return c;
}

// Each member is filled independently, and only the peak slip angle has more than one source: an
// explicit angle wins, then the coefficients, then 10.5 degrees. Coefficients given beside an
// explicit angle are ignored, and they never influence grip, falloff or the other members.
PacejkaTireConfig complete_tire_model(const TireModelPartial& p) {
    PacejkaTireConfig t;
    t.grip = p.grip.value_or(1.0f);
    if (p.peak_slip_angle_deg) {
        t.peak_slip_angle_deg = *p.peak_slip_angle_deg;
    } else if (p.coefficients) {
        const MagicFormulaCoefficients& mf = *p.coefficients;
        // Stiffness has no fallback of its own: left at 0, it makes the search below return 10.5.
        t.peak_slip_angle_deg =
            peak_slip_angle_from_coefficients(mf.stiffness, mf.shape.value_or(1.45f), mf.curvature.value_or(-0.15f));
    } else {
        t.peak_slip_angle_deg = 10.5f;
    }
    t.peak_slip_ratio = p.peak_slip_ratio.value_or(0.1f);
    t.slide_grip = p.slide_grip.value_or(0.88f);
    t.falloff = p.falloff.value_or(1.5f);
    t.load_sensitivity = p.load_sensitivity.value_or(0.15f);
    t.power_slide = p.power_slide.value_or(0.85f);
    t.skid_threshold = p.skid_threshold.value_or(0.1f);
    t.skid_full_threshold = p.skid_full_threshold.value_or(0.35f);
    return t;
}

float peak_slip_angle_from_coefficients(float b, float c, float e) {
    // With C at or below 1 the arctangent cannot bring the product to pi / 2 at a finite slip, so
    // there is no peak to find. The limit on b also keeps the final division away from zero.
    if (b <= 0.001f || c <= 1.0f) return 10.5f;
    // The curve peaks where its inner argument reaches tan(pi / 2C).
    const float target = std::tan(1.5707964f / c);
    // The right side is the inner argument at u = 50, since 50 - atan(50) is about 48.4492. A
    // larger target lies outside the search interval, where bisection would merely run up to the
    // upper end.
    if (target > 50.0f - 48.4492f * e) return 10.5f;
    float lo = 0.0f;
    float hi = 50.0f;
    // For e up to 1 the inner argument grows with u, so each comparison tells which half holds the
    // solution. Sixty halvings of an interval of 50 go well beyond float precision, so no
    // tolerance test is needed.
    for (int i = 0; i < 60; ++i) {
        const float mid = (lo + hi) / 2.0f;
        const float g = mid - (mid - std::atan(mid)) * e;
        if (target > g)
            lo = mid;
        else
            hi = mid;
    }
    const float u = (lo + hi) / 2.0f;
    // The factor turns radians into degrees. The clamp matters for soft curves: the target 1.886
    // with b = 2 would give about 54 degrees and is returned as 25.
    return base::clamp_keep_nan(u / b * 57.29578f, 3.0f, 25.0f);
}

}  // namespace wheelbase
