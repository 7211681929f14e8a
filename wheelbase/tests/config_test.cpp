/*
 * Checks how a car configuration is brought into its normalised form and how missing members are
 * filled in. Normalising takes the car-wide biases, tire model, rear axle scales and dimensions
 * and derives the four wheel records and, where needed, the chassis outline. Completion starts
 * from a partial record, picks defaults according to the members that are given and ends in a full
 * record. Further tests cover the wheel constructors, the compound table and the presets, which
 * must already be in normalised form. Wheels 0 and 1 are the front axle, 2 and 3 the rear.
 */
#include "wheelbase/config.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "wheelbase/presets.hpp"

namespace wheelbase {
namespace {

TEST(CarConfig, DefaultIsNormalised) {
    const CarConfigRaw c = default_car_config();
    // Normalising must change nothing the second time, since code that edits a record normalises
    // it again.
    EXPECT_EQ(finalize_car_config(c), c);
    // Two front wheels at 0.28 and two rear wheels at 0.22 add up to 1, the whole brake effort.
    EXPECT_EQ(c.wheels[0].brake_bias_factor, 0.28f);
    EXPECT_EQ(c.wheels[2].brake_bias_factor, 0.22f);
    // The default car drives its rear wheels only, with half of the torque each.
    EXPECT_EQ(c.wheels[0].drive_torque_factor, 0.0f);
    EXPECT_EQ(c.wheels[3].drive_torque_factor, 0.5f);
    EXPECT_EQ(c.wheels[1].tire_model, c.tire);
    EXPECT_FLOAT_EQ(c.wheels[2].tire_model.peak_slip_angle_deg, 8.505f);
    EXPECT_EQ(c.wheels[2].compound.name, "Medium Slick");
    EXPECT_EQ(c.wheels[2].compound.surface_affinity[SurfaceType::Dirt], 0.85f);
    EXPECT_EQ(c.rear_differential, DifferentialType::limited_slip(0.56f, 0.33f, 65.0f));
    // The in-class defaults already are the normalised record.
    EXPECT_EQ(CarConfigRaw{}, c);
}

// The bias of 1.3 counts as 1 for the shares, giving 0.5 for each front wheel and 0 for each rear
// one, but the member itself keeps 1.3. The drive bias of 0.5 gives 0.25 everywhere.
TEST(CarConfig, BiasesAreClampedOnlyInTheWheelShares) {
    CarConfigRaw c = default_car_config();
    c.brake_bias = 1.3f;
    c.drive_bias = 0.5f;
    normalize_car_config(c);
    EXPECT_EQ(c.brake_bias, 1.3f);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(c.wheels[k].brake_bias_factor, k < 2 ? 0.5f : 0.0f);
        EXPECT_EQ(c.wheels[k].drive_torque_factor, 0.25f);
    }
}

TEST(CarConfig, EqualRearAxleMakesFourEqualTireModels) {
    CarConfigRaw c = default_car_config();
    // With both rear scales at 1 the rear model equals the front one.
    c.rear_axle = {1.0f, 1.0f};
    c.tire.grip = 1.3f;
    normalize_car_config(c);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(c.wheels[k].tire_model, c.wheels[0].tire_model);
    EXPECT_EQ(c.wheels[3].compound.base_grip, 1.3f);
}

TEST(CarConfig, OutlineFromDimensions) {
    struct Case {
        const char* name;
        float wheelbase, track, body_width;
        ChassisSkeleton expect;
    };
    // A body width of 0 or less asks for a derived outline. The width is the track plus 0.3, so
    // 1.6 gives 1.9 and 1.0 gives 1.3. The cabin offsets are -0.16 and 0.12 times the wheelbase,
    // so 5.0 gives -0.8 and 0.6. Only the overhangs reach their limits here, at 1.3 and 1.4 for
    // the long car and 0.12 and 0.1 for the short one.
    const Case cases[] = {
        {"upper clamps", 5.0f, 1.6f, 0.0f, {1.3f, 1.4f, 1.9f, -0.8f, 0.6f, 0.65f, 0.7f, 0.05f}},
        {"lower clamps", 0.2f, 1.0f, -1.0f, {0.12f, 0.1f, 1.3f, -0.16f * 0.2f, 0.12f * 0.2f, 0.65f, 0.7f, 0.05f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarConfigRaw cfg = default_car_config();
        cfg.wheelbase = c.wheelbase;
        cfg.track_width = c.track;
        cfg.chassis.body_width = c.body_width;
        normalize_car_config(cfg);
        const ChassisSkeleton& got = cfg.chassis;
        EXPECT_EQ(got.front_overhang, c.expect.front_overhang);
        EXPECT_EQ(got.rear_overhang, c.expect.rear_overhang);
        EXPECT_FLOAT_EQ(got.body_width, c.expect.body_width);
        EXPECT_FLOAT_EQ(got.cabin_start_offset, c.expect.cabin_start_offset);
        EXPECT_FLOAT_EQ(got.cabin_end_offset, c.expect.cabin_end_offset);
        EXPECT_EQ(got.headlight_spread, 0.65f);
        EXPECT_EQ(got.taillight_spread, 0.7f);
        EXPECT_EQ(got.light_inset, 0.05f);
    }
    CarConfigRaw nan_width = default_car_config();
    // NaN is not 0 or less, so it does not ask for a derived outline: the width stays NaN and the
    // front overhang keeps its 0.8.
    nan_width.chassis.body_width = std::nanf("");
    normalize_car_config(nan_width);
    EXPECT_TRUE(std::isnan(nan_width.chassis.body_width));
    EXPECT_EQ(nan_width.chassis.front_overhang, 0.8f);
}

TEST(WheelConfigs, Constructors) {
    const PacejkaTireConfig model;
    const TireConfigRaw w = new_wheel_config_from_mass(0.3f, 0.2f, 20.0f, model, 0.3f, 0.1f);
    EXPECT_FLOAT_EQ(w.rotational_inertia, 0.5f * 20.0f * 0.3f * 0.3f);
    // 0.5 x mass x radius^2 with the square first.
    EXPECT_EQ(new_wheel_config_from_mass(0.2f, 0.2f, 11.3f, model, 0.3f, 0.1f).rotational_inertia, 0.226000026f);
    // Compared exactly because another order of the float multiplications can change the last bit.
    EXPECT_EQ(new_wheel_config_from_mass(0.2548f, 0.2f, 11.3f, model, 0.3f, 0.1f).rotational_inertia, 0.36681515f);
    EXPECT_EQ(w.compound, default_compound());
    // The rear shares are what the front leaves over: (1 - 1.2) / 2 = -0.1 for the brakes and (1 +
    // 0.5) / 2 = 0.75 for the drive. Normalising, in contrast, clamps the bias first.
    const auto set = wheel_set_from_biases(model, 1.2f, -0.5f);
    EXPECT_FLOAT_EQ(set[0].brake_bias_factor, 0.6f);
    EXPECT_FLOAT_EQ(set[3].brake_bias_factor, -0.1f);  // not clamped
    EXPECT_FLOAT_EQ(set[1].drive_torque_factor, -0.25f);
    EXPECT_FLOAT_EQ(set[2].drive_torque_factor, 0.75f);
    const TireConfigRaw d = default_wheel_config();
    EXPECT_EQ(d.brake_bias_factor, 0.25f);
    EXPECT_EQ(d.drive_torque_factor, 0.5f);
    EXPECT_EQ(default_wheel_configs()[3], d);
}

// This one-line form differs from the JSON form of the same type.
TEST(Differential, TextForm) {
    EXPECT_EQ(differential_text(DifferentialType::spool()), "Spool");
    EXPECT_EQ(differential_text(DifferentialType::open()), "Open");
    EXPECT_EQ(differential_text(DifferentialType::limited_slip(0.5f, 0.25f, 45.0f)),
              "LimitedSlip { power_lock: 0.5, coast_lock: 0.25, preload_nm: 45.0 }");
}

TEST(Compounds, TableAndPartialReading) {
    EXPECT_EQ(BUILTIN_COMPOUNDS.size(), compound_count);
    // The table must stay in the order of the ids, so that an id's index leads to its own row.
    for (std::size_t i = 0; i < compound_count; ++i) EXPECT_EQ(index_of(BUILTIN_COMPOUNDS[i].id), i);
    EXPECT_EQ(builtin_compound(CompoundId::StuddedIce).surface_affinity[SurfaceType::SheetIce], 1.45f);

    // Without an id the MediumSlick row supplies the missing members.
    TireCompoundPartial p;
    TireCompoundConfigRaw c = compound_from_partial(p);
    EXPECT_EQ(c.name, "Medium Slick");
    EXPECT_EQ(c.base_grip, 1.0f);
    p.id = CompoundId::StuddedIce;
    c = compound_from_partial(p);
    EXPECT_EQ(c.name, "Studded Ice");
    EXPECT_EQ(c.base_grip, 0.9f);
    p.wear_rate = 1e-6f;
    p.optimal_temp_range = std::pair{10.0f, 20.0f};
    c = compound_from_partial(p);
    EXPECT_EQ(c.wear_rate, 1e-6f);
    EXPECT_EQ(c.optimal_temp_range.second, 20.0f);
    // The overheat temperature still comes from the StuddedIce row, although the temperature range
    // was replaced.
    EXPECT_EQ(c.overheat_temp, 90.0f);
}

TEST(Compounds, ApplyKeepsEachWheelsTireGrip) {
    const CarConfigRaw studded = with_compound(default_car_config(), CompoundId::StuddedIce);
    for (const TireConfigRaw& w : studded.wheels) {
        EXPECT_EQ(w.compound.name, "Studded Ice");
        EXPECT_EQ(w.compound.optimal_temp_range, (std::pair{40.0f, 75.0f}));
        EXPECT_EQ(w.compound.surface_affinity[SurfaceType::SheetIce], 1.45f);
        // The row's own base grip is 0.9, but each wheel keeps the 1.0 of its tire model.
        EXPECT_EQ(w.compound.base_grip, 1.0f);
    }
    CarConfigRaw c = default_car_config();
    c.tire.grip = 1.35f;
    // Chosen so that the rear grip comes to 1.35 x 1.5 / 1.35 = 1.5, apart from rounding.
    c.rear_axle.grip_scale = 1.5f / 1.35f;
    // Has to run before the compound is applied, because the compound takes its base grip from the
    // wheel tire models and these get 1.35 and 1.5 only here.
    normalize_car_config(c);
    apply_compound_to_wheels(c, CompoundId::SoftSlick);
    EXPECT_EQ(c.wheels[0].compound.base_grip, 1.35f);
    EXPECT_FLOAT_EQ(c.wheels[3].compound.base_grip, 1.5f);
}

TEST(Presets, AreNormalisedAndCarryTheirCompound) {
    struct Case {
        const char* name;
        CarConfigRaw config;
        CompoundId compound;
    };
    const Case cases[] = {
        {"kart", kart_preset(), CompoundId::SoftSlick},
        {"live axle", live_axle_preset(), CompoundId::HardSlick},
        {"drift", drift_preset(), CompoundId::MediumSlick},
        {"awd rally", awd_rally_preset(), CompoundId::AllTerrain},
        {"rear engine", rear_engine_offroad_preset(), CompoundId::AllTerrain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(finalize_car_config(c.config), c.config);
        // Applying the preset's own compound again must change nothing, which shows that it was
        // applied in full.
        EXPECT_EQ(with_compound(c.config, c.compound), c.config);
        for (const TireConfigRaw& w : c.config.wheels) EXPECT_EQ(w.compound.id, c.compound);
    }
    const CarConfigRaw kart = kart_preset();
    EXPECT_EQ(racing_kart_preset(), kart);
    EXPECT_EQ(kart.suspension.front.archetype, SuspensionArchetype::rigid_kart);
    EXPECT_EQ(kart.wheels[2].tire_radius, 0.2f);
    // The rear grip comes to about 1.5, the front grip times the rear scale.
    EXPECT_FLOAT_EQ(kart.wheels[2].tire_model.grip, 1.35f * 1.111111f);
    EXPECT_FALSE(kart.assists.esc_enabled);
    EXPECT_EQ(live_axle_preset().suspension.rear.archetype, SuspensionArchetype::solid_live_axle);
    EXPECT_EQ(drift_preset().chassis, ChassisSkeleton{});
    EXPECT_EQ(awd_rally_preset().wheels[0].drive_torque_factor, 0.25f);
    EXPECT_EQ(rear_engine_offroad_preset().suspension, awd_rally_preset().suspension);
}

// Starts from the complete default car and empties the ten members that completion can fill, so a
// test sees derived values only. The caster jacking factor is a parameter because it decides
// between kart-style and car-style defaults.
CarConfigPartial required_only(float caster_jacking) {
    CarConfigPartial p = partial_of(default_car_config());
    p.engine_placement.reset();
    p.damage_enabled.reset();
    p.front_differential.reset();
    p.rear_differential.reset();
    p.roll_balance.reset();
    p.weight_transfer_hz.reset();
    p.engine_brake_front_share.reset();
    p.wheels.reset();
    p.chassis.reset();
    p.suspension.reset();
    p.caster_jacking_factor = caster_jacking;
    return p;
}

TEST(Completion, KartStyleAndCarStyleDefaults) {
    const CarConfigRaw kart = complete_car_config(required_only(1.25f));
    EXPECT_EQ(kart.engine_placement, EnginePlacement::mid_engine);
    EXPECT_EQ(kart.rear_differential, DifferentialType::spool());
    EXPECT_EQ(kart.front_differential, DifferentialType::open());
    EXPECT_EQ(kart.suspension.front.archetype, SuspensionArchetype::rigid_kart);
    EXPECT_EQ(kart.suspension.rear.spring_rate, 450000.0f);
    EXPECT_EQ(kart.suspension.response_frequency_hz, 8.0f);

    const CarConfigRaw car = complete_car_config(required_only(0.0f));
    EXPECT_EQ(car.engine_placement, EnginePlacement::front_engine);
    EXPECT_EQ(car.rear_differential, DifferentialType::limited_slip(0.5f, 0.3f, 60.0f));
    EXPECT_EQ(car.suspension, SuspensionConfig{});
    EXPECT_TRUE(car.damage_enabled);
    EXPECT_EQ(car.weight_transfer_hz, 3.0f);
    // Roll balance is the rear distance over the sum of both: 1.3 / 2.4, about 0.542.
    EXPECT_NEAR(car.roll_balance, 1.3f / 2.4f, 1e-6f);
    EXPECT_EQ(car.chassis, chassis_from_dimensions(2.4f, 1.4f));
    EXPECT_EQ(car.wheels[0].compound, default_compound());

    // NaN does not compare as greater than any number, so it falls to the car-style defaults.
    CarConfigPartial nan_caster = required_only(std::nanf(""));
    EXPECT_EQ(complete_car_config(nan_caster).engine_placement, EnginePlacement::front_engine);
}

TEST(Completion, DerivedMembers) {
    struct Case {
        const char* name;
        float cg_front, cg_rear, drive_bias;
        float roll_balance, engine_brake_front;
    };
    // With both distances at 0 the roll balance must be 0, not the NaN of 0 / 0. The front share
    // of engine braking fits 0.35 + 0.3 x drive bias with the bias held to 1: 0 gives 0.35, 0.5
    // gives 0.5 and 2 gives 0.65.
    const Case cases[] = {
        {"default", 1.1f, 1.3f, 0.0f, 1.3f / 2.4f, 0.35f},
        {"zero lengths", 0.0f, 0.0f, 0.5f, 0.0f, 0.5f},
        {"bias above 1", 1.0f, 1.0f, 2.0f, 0.5f, 0.65f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarConfigPartial p = required_only(0.0f);
        p.cg_to_front = c.cg_front;
        p.cg_to_rear = c.cg_rear;
        p.drive_bias = c.drive_bias;
        const CarConfigRaw done = complete_car_config(p);
        EXPECT_NEAR(done.roll_balance, c.roll_balance, 1e-6f);
        EXPECT_NEAR(done.engine_brake_front_share, c.engine_brake_front, 1e-6f);
    }
}

// Given wheels keep their size and compound id, but the tire model and the compound's base grip
// are derived again from the car's tire. The 3.0 written into wheel 2 is therefore replaced by
// 1.0.
TEST(Completion, GivenWheelsGetDerivedTireModels) {
    CarConfigPartial p = required_only(0.0f);
    std::array<TireConfigRaw, 4> wheels = default_wheel_configs();
    wheels[1].tire_radius = 0.4f;
    wheels[2].tire_model.grip = 3.0f;
    wheels[3].compound = builtin_compound(CompoundId::ExtremeMud);
    p.wheels = wheels;
    ChassisSkeleton chassis;
    // A given chassis of width 0 is treated like an absent one, and the outline is derived from
    // the dimensions.
    chassis.body_width = 0.0f;
    p.chassis = chassis;
    const CarConfigRaw c = complete_car_config(p);
    EXPECT_EQ(c.wheels[1].tire_radius, 0.4f);
    EXPECT_EQ(c.wheels[2].tire_model, c.wheels[3].tire_model);
    EXPECT_EQ(c.wheels[2].tire_model.grip, 1.0f);
    EXPECT_EQ(c.wheels[3].compound.id, CompoundId::ExtremeMud);
    EXPECT_EQ(c.wheels[3].compound.base_grip, 1.0f);
    EXPECT_EQ(c.chassis, chassis_from_dimensions(2.4f, 1.4f));
}

TEST(Completion, TireModelFromMagicFormula) {
    TireModelPartial p;
    EXPECT_EQ(complete_tire_model(p), PacejkaTireConfig{});
    // A first coefficient this small is not used, and the default peak of 10.5 stands.
    p.coefficients = MagicFormulaCoefficients{0.0005f, {}, {}};
    EXPECT_EQ(complete_tire_model(p).peak_slip_angle_deg, 10.5f);
    p.coefficients = MagicFormulaCoefficients{10.0f, 1.45f, -0.15f};
    EXPECT_NEAR(complete_tire_model(p).peak_slip_angle_deg, 10.19f, 0.01f);
    // Leaving out the other two coefficients gives the same peak as 1.45 and -0.15 above.
    p.coefficients = MagicFormulaCoefficients{10.0f, {}, {}};
    EXPECT_NEAR(complete_tire_model(p).peak_slip_angle_deg, 10.19f, 0.01f);
    // A peak angle that is given wins over one worked out from coefficients.
    p.peak_slip_angle_deg = 9.0f;
    p.grip = 1.2f;
    const PacejkaTireConfig t = complete_tire_model(p);
    EXPECT_EQ(t.peak_slip_angle_deg, 9.0f);
    EXPECT_EQ(t.grip, 1.2f);
    EXPECT_EQ(t.slide_grip, 0.88f);

    // With the second coefficient at 1 the peak would need tan(pi / 2), which has no finite value,
    // so the default is returned.
    EXPECT_EQ(peak_slip_angle_from_coefficients(10.0f, 1.0f, 0.0f), 10.5f);
    // No root below 50: tan(pi / 2C) is beyond what the curve reaches.
    EXPECT_EQ(peak_slip_angle_from_coefficients(10.0f, 1.01f, 1.0f), 10.5f);
    // The unlimited angle scales with 1 / first coefficient. From 10.19 degrees at 10 it would be
    // over 10000 degrees at 0.01 and about 0.1 at 1000, so the limits of 25 and 3 apply.
    EXPECT_EQ(peak_slip_angle_from_coefficients(0.01f, 1.45f, -0.15f), 25.0f);
    EXPECT_EQ(peak_slip_angle_from_coefficients(1000.0f, 1.45f, -0.15f), 3.0f);
}

}  // namespace
}  // namespace wheelbase
