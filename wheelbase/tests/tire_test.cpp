#include "wheelbase/tire.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "wheelbase/friction_curve.hpp"

namespace wheelbase {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

TEST(FrictionCurve, TableRisesFromZeroToExactlyOne) {
    EXPECT_EQ(FRICTION_CURVE.front(), 0.0f);
    EXPECT_EQ(FRICTION_CURVE.back(), 1.0f);
    for (std::size_t i = 1; i < FRICTION_CURVE.size(); ++i) EXPECT_GT(FRICTION_CURVE[i], FRICTION_CURVE[i - 1]) << i;
}

TEST(FrictionCurve, WorkedValues) {
    struct Case {
        const char* name;
        float rho, slide, falloff, mu;
    };
    const Case cases[] = {
        {"zero", 0.0f, 0.88f, 1.5f, 0.0f},
        {"half", 0.5f, 0.88f, 1.5f, 0.8760146f},
        {"between entries", 0.5f + 0.5f / 256.0f, 0.88f, 1.5f, 0.8760146f + (0.8788107f - 0.8760146f) * 0.5f},
        {"peak", 1.0f, 0.88f, 1.5f, 1.0f},
        {"one falloff past", 2.5f, 0.88f, 1.5f, 0.88f},
        {"far past", 40.0f, 0.88f, 1.5f, 0.88f},
        {"half a falloff", 1.75f, 0.8f, 1.5f, 0.9f},
        // The fall is at least 0.1 wide.
        {"narrow falloff", 1.05f, 0.8f, 0.05f, 0.9f},
        {"narrow falloff end", 1.1f, 0.8f, 0.05f, 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(friction_curve(c.rho, c.slide, c.falloff), c.mu, 1e-6f);
    }
    // Just below the peak the interpolation meets 1 (in 32-bit floats it rounds to it).
    const float below_peak = friction_curve(1.0f - 0x1p-24f, 0.88f, 1.5f);
    EXPECT_LE(below_peak, 1.0f);
    EXPECT_GT(below_peak, 1.0f - 1e-6f);
}

TEST(FrictionCurve, FallOffSquaresBeforeItScales) {
    // 1 - (3 - 2h) x h^2 x (1 - slide_grip), with h^2 taken first: in 32-bit
    // floats ((3 - 2h) x h) x h differs in the last bit at these slips.
    struct Case {
        float rho, mu;
    };
    const Case cases[] = {
        {1.2226f, 0.992856205f},
        {1.4823f, 0.970759809f},
        {1.742f, 0.94095999f},
        {2.2614f, 0.888142824f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rho);
        EXPECT_EQ(friction_curve(c.rho, 0.88f, 1.5f), c.mu);
    }
}

TEST(FrictionCurve, OutOfDomainSlipStaysInsideTheTable) {
    // Below 0 or NaN is no slip the force operations produce; it must still read safely.
    EXPECT_LE(friction_curve(-3.0f, 0.88f, 1.5f), 0.0f);
    EXPECT_EQ(friction_curve(std::nanf(""), 0.88f, 1.5f), 0.88f);
    EXPECT_EQ(friction_curve(inf, 0.88f, 1.5f), 0.88f);
}

WheelAssembly wheel() { return default_wheel_assembly(); }

TEST(NormalizedSlip, PeakAngleNormalisesToOne) {
    PacejkaTireConfig t;
    // The default angle uses the fixed constant 0.18533964 for tan(10.5 degrees).
    EXPECT_NEAR(normalized_slip(t, 0.0f, 10.5f * 0.017453292f).sy, 1.0f, 4e-6f);
    EXPECT_EQ(normalized_slip(t, 0.0f, std::atan(0.18533964f)).sy, 1.0f);
    EXPECT_EQ(normalized_slip(t, 0.05f, 0.0f).sx, 0.5f);
    EXPECT_EQ(normalized_slip(t, 0.0f, 9e-6f).sy, 0.0f);
    t.peak_slip_angle_deg = 8.0f;
    EXPECT_NEAR(normalized_slip(t, 0.0f, -8.0f * 0.017453292f).sy, -1.0f, 1e-6f);
}

TEST(CombinedTireForce, FollowsTheCurveAlongTheCombinedSlip) {
    const WheelAssembly w = wheel();
    // Pure longitudinal slip at half the peak.
    TireForce f = combined_tire_force(w, 0.05f, 0.0f, 1000.0f);
    EXPECT_NEAR(f.fx, 876.0146f, 1e-3f);
    EXPECT_EQ(f.fy, 0.0f);
    // Combined: sx = 0.5, sy = 1, rho = sqrt(1.25) past the peak.
    const double rho = std::sqrt(1.25);
    const double h = (rho - 1.0) / 1.5;
    const double mu = 1.0 - (3.0 - 2.0 * h) * h * h * (1.0 - 0.88);
    f = combined_tire_force(w, 0.05f, 10.5f * 0.017453292f, 1000.0f);
    EXPECT_NEAR(f.fx, 1000.0 * mu * 0.5 / rho, 1e-2);
    EXPECT_NEAR(f.fy, 1000.0 * mu * 1.0 / rho, 1e-2);
    // Braking and a negative slip angle flip the signs.
    f = combined_tire_force(w, -0.05f, -10.5f * 0.017453292f, 1000.0f);
    EXPECT_LT(f.fx, 0.0f);
    EXPECT_LT(f.fy, 0.0f);
}

TEST(CombinedTireForce, ZeroOnlyBelowARhoOf1e6) {
    WheelAssembly w = wheel();
    w.config.tire_model.peak_slip_ratio = 1.0f;  // sx = slip ratio
    // sx^2 + sy^2 lands just below 1e-12 while rho rounds to 1e-6 itself:
    // the force is due, the squared-sum test of the other operations would drop it.
    const float sx = 0x1.0c6f7ap-21f;
    const LateralSlip lateral{0x1.d0f19ep-21f};
    ASSERT_LT(sx * sx + lateral.sy * lateral.sy, 1e-12f);
    ASSERT_EQ(std::sqrt(sx * sx + lateral.sy * lateral.sy), 1e-6f);
    const TireForce f = combined_tire_force(w, sx, lateral, 1000.0f);
    EXPECT_GT(f.fx, 0.0f);
    EXPECT_GT(f.fy, 0.0f);
}

TEST(TireOperations, NothingBelowTheBudgetFloor) {
    WheelAssembly w = wheel();
    w.spin_rate = 40.0f;
    for (float budget : {0.0f, 1e-4f, -5.0f}) {
        SCOPED_TRACE(budget);
        const TireForce f = combined_tire_force(w, 0.3f, 0.2f, budget);
        EXPECT_EQ(f.fx, 0.0f);
        EXPECT_EQ(f.fy, 0.0f);
        EXPECT_EQ(tire_force(w, 1.0f, 0.1f, budget), 0.0f);
        EXPECT_EQ(traction_torque(w, 0.1f, 0.0f, budget, 1.0f), 0.0f);
        EXPECT_EQ(effective_wheel_inertia(w, 10.0f, 0.1f, budget, 0.01f), 1.25f);
    }
    w.config.rotational_inertia = 0.0f;
    EXPECT_EQ(effective_wheel_inertia(w, 10.0f, 0.1f, 0.0f, 0.01f), 0.001f);
    // No slip at all: no force either.
    const TireForce f = combined_tire_force(wheel(), 0.0f, 0.0f, 1000.0f);
    EXPECT_EQ(f.fx, 0.0f);
    EXPECT_EQ(f.fy, 0.0f);
}

TEST(TireOperations, BrakingForceTractionTorqueAndSpinTarget) {
    const WheelAssembly w = wheel();
    // k = 1: slip ratio -0.06, normalised -0.6.
    EXPECT_NEAR(tire_force(w, 1.0f, 0.0f, 1000.0f), 1000.0f * friction_curve(0.6f, 0.88f, 1.5f), 1e-3f);
    // Traction torque only counts force in the driving direction.
    EXPECT_NEAR(traction_torque(w, 0.05f, 0.0f, 1000.0f, 1.0f), 876.0146f * 0.32f, 1e-3f);
    EXPECT_EQ(traction_torque(w, 0.05f, 0.0f, 1000.0f, -1.0f), 0.0f);
    EXPECT_NEAR(traction_torque(w, -0.05f, 0.0f, 1000.0f, -1.0f), 876.0146f * 0.32f, 1e-3f);
    // (max(|u|, 4) x target + u) / r
    EXPECT_FLOAT_EQ(spin_rate_for_slip(w, 10.0f, 0.1f), 11.0f / 0.32f);
    EXPECT_FLOAT_EQ(spin_rate_for_slip(w, 1.0f, 0.1f), 1.4f / 0.32f);
}

TEST(WheelSpin, EffectiveInertiaAddsTheTireStiffness) {
    const WheelAssembly w = wheel();  // rolling at 0 spin, u = 10: slip -1
    const float dt = 0.01f;
    const float i = effective_wheel_inertia(w, 10.0f, 0.0f, 1000.0f, dt);
    // Deep in the slide the slope is flat, so the floor 0.05 x budget holds.
    EXPECT_NEAR(i, 1.25f + dt * 0.32f * 0.32f * 50.0f / 10.0f, 1e-6f);
    WheelAssembly rolling = w;
    rolling.spin_rate = 10.0f / 0.32f;  // no slip: the curve is steep
    EXPECT_GT(effective_wheel_inertia(rolling, 10.0f, 0.0f, 1000.0f, dt), i);
}

TEST(WheelSpin, EdgeCases) {
    struct Case {
        const char* name;
        float spin, drive, brake, u, dt;
        float expect_spin;
        bool expect_locked;
    };
    const Case cases[] = {
        // A braked car at rest holds its wheels and is not reported locked.
        {"held at rest", 3.0f, 500.0f, 1000.0f, 0.1f, 0.01f, 0.0f, false},
        {"braked to a stop at speed", 1.0f, 500.0f, 1000.0f, 5.0f, 1.0f / 60.0f, 0.0f, true},
        // An infinite brake torque rolls the wheel freely instead of locking it.
        {"infinite brake", 3.0f, 0.0f, inf, 8.0f, 0.01f, 8.0f / 0.32f, false},
        {"non-finite drive", 3.0f, std::nanf(""), 0.0f, 8.0f, 0.01f, 8.0f / 0.32f, false},
        {"spin clamped up", 0.0f, 1e9f, 0.0f, 0.0f, 0.1f, 550.0f, false},
        {"spin clamped down", 0.0f, -1e9f, 0.0f, 0.0f, 0.1f, -550.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WheelAssembly w = wheel();
        w.spin_rate = c.spin;
        w.locked = true;
        const bool locked = update_wheel_spin(w, c.drive, c.brake, c.u, 0.0f, 1000.0f, c.dt);
        EXPECT_FLOAT_EQ(w.spin_rate, c.expect_spin);
        EXPECT_EQ(locked, c.expect_locked);
        EXPECT_EQ(w.locked, c.expect_locked);
    }
}

TEST(WheelSpin, IntegratesTorqueAgainstTheTire) {
    WheelAssembly w = wheel();
    w.spin_rate = 10.0f / 0.32f;
    const float inertia = 2.0f;
    // Rolling without slip the tire pushes back nothing: the drive torque alone spins it up.
    integrate_wheel_spin(w, 100.0f, 0.0f, 10.0f, 0.0f, 1000.0f, inertia, 0.01f);
    EXPECT_NEAR(w.spin_rate, 10.0f / 0.32f + 100.0f * 0.01f / inertia, 1e-4f);
    // A brake moves the spin towards 0 by dt x Tb / I.
    w.spin_rate = 10.0f / 0.32f;
    integrate_wheel_spin(w, 0.0f, 50.0f, 10.0f, 0.0f, 1000.0f, inertia, 0.01f);
    EXPECT_NEAR(w.spin_rate, 10.0f / 0.32f - 50.0f * 0.01f / inertia, 1e-4f);
}

TEST(TireThermal, GripFactorBands) {
    struct Case {
        float temperature, factor;
    };
    // Medium Slick: window 80 .. 105, overheat 125.
    const Case cases[] = {
        {0.0f, 0.96f},          {22.5f, 0.96f + 0.04f * 22.5f / 45.0f},
        {45.0f, 1.0f},          {62.5f, 1.03f},
        {80.0f, 1.06f},         {105.0f, 1.06f},
        {115.0f, 0.97f},        {125.0f, 0.88f},
        {165.0f, 0.85f},        {205.0f, 0.82f},
        {400.0f, 0.82f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temperature);
        WheelAssembly w = wheel();
        w.temperature = c.temperature;
        EXPECT_NEAR(thermal_grip_factor(w), c.factor, 1e-5f);
    }
}

TEST(TireThermal, HeatsCoolsAndWears) {
    WheelAssembly w = wheel();
    w.temperature = 25.0f;
    update_tire_thermal(w, 0.0f, 0.0f, 0.0f, 0.0f, 30.0f, 0.1f);
    EXPECT_EQ(w.temperature, 25.0f);
    EXPECT_EQ(w.wear, 0.0f);

    w.temperature = 65.0f;
    update_tire_thermal(w, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(w.temperature, 65.0f - 40.0f * 0.065f, 1e-4f);

    // Sliding heats and wears; heat stays within [0, 200].
    w.temperature = 190.0f;
    update_tire_thermal(w, 5000.0f, 5000.0f, 0.5f, 1.0f, 30.0f, 10.0f);
    EXPECT_EQ(w.temperature, 200.0f);
    EXPECT_GT(w.wear, 0.0f);
    const float worn = w.wear;
    update_tire_thermal(w, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1000.0f);
    EXPECT_EQ(w.temperature, 0.0f);
    EXPECT_EQ(w.wear, worn);  // wear never falls

    w.wear = 0.9f;
    update_tire_thermal(w, 1e6f, 1e6f, 1.0f, 1.0f, 50.0f, 100.0f);
    EXPECT_EQ(w.wear, 1.0f);
}

}  // namespace
}  // namespace wheelbase
