#include "kart/tuning.hpp"

#include "base/arith.hpp"
#include "kart/units.hpp"

namespace dunevar::kart {

namespace {

// Lower bound first, then the upper one: a NaN ratio lands on the lower bound.
float bounded(float v, float lo, float hi) {
    return base::fmin_nan(base::fmax_nan(v, lo), hi);
}

wheelbase::CarConfigRaw unnormalised_kart_config(const Stats& stats) {
    wheelbase::CarConfigRaw c = wheelbase::default_car_config();
    const float default_engine_force = c.max_engine_force;
    c.downforce_coefficient = 5.5f;
    c.handbrake_force = 1600.0f;
    c.tire.slide_grip = 0.95f;
    c.counter_steer_assist = 2.0f;
    c.tire.grip = 4.0f * bounded(stats.grip / 0.875f, 0.85f, 1.15f);
    c.max_engine_force = default_engine_force * bounded(stats.acceleration / 450.0f, 0.7f, 6.0f);
    // The car may run 45% past the kart's nominal top speed; the kart step caps speed itself.
    c.top_speed_mps = stats.top_speed * 1.45f / car_speed_scale;
    return c;
}

}  // namespace

wheelbase::CarConfigRaw kart_car_config(const Stats& stats) {
    return wheelbase::finalize_car_config(unnormalised_kart_config(stats));
}

wheelbase::CarConfigRaw kart_drift_car_config(const Stats& stats) {
    wheelbase::CarConfigRaw c = kart_car_config(stats);
    c.tire.grip = c.tire.grip * 0.5f;
    c.downforce_coefficient = 0.8f;
    c.assists.tcs_enabled = false;
    c.assists.esc_enabled = false;
    wheelbase::normalize_car_config(c);
    return c;
}

bool runs_drift_config(const wheelbase::Car& car) {
    return !car.config.assists.esc_enabled;
}

std::unique_ptr<wheelbase::Car> box_car_state(wheelbase::Car car) {
    return std::make_unique<wheelbase::Car>(std::move(car));
}

}  // namespace dunevar::kart
