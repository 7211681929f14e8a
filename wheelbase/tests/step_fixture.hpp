#pragma once
// Small helpers for driving the car step stage by stage in tests.

#include <array>

#include "wheelbase/car.hpp"
#include "wheelbase/step_frame.hpp"

namespace wheelbase::testing {

inline std::array<SurfaceType, 4> all(SurfaceType s) { return {s, s, s, s}; }

inline constexpr std::array<SurfaceType, 4> asphalt = {SurfaceType::Asphalt, SurfaceType::Asphalt,
                                                       SurfaceType::Asphalt, SurfaceType::Asphalt};

// Sub-steps 1 to 4 of a step, ready for the stage under test.
inline StepFrame begin(Car& car, const CarControls& c, float dt,
                       const std::array<SurfaceType, 4>& surfaces = asphalt) {
    StepFrame f;
    begin_step(car, c, surfaces, dt, f);
    return f;
}

inline CarControls throttle(float t) {
    CarControls c;
    c.throttle = t;
    return c;
}

inline CarControls brake(float b) {
    CarControls c;
    c.brake = b;
    return c;
}

inline CarControls steer(float s) {
    CarControls c;
    c.steer = s;
    return c;
}

}  // namespace wheelbase::testing
