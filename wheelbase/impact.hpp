#pragma once
// Operations around the car step for the library's users: where a hit lands
// on the body and the damage it does, launching off a jump ramp, the
// slipstream of other cars and the drag coefficient with damage.

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "wheelbase/car.hpp"

namespace wheelbase {

enum class ImpactZone : std::uint8_t { Front, Rear, LeftSide, RightSide, FrontLeft, FrontRight, RearLeft, RearRight };

struct JumpRampProperties {
    Vec2 direction{};             // world direction up the ramp; need not be unit length
    float length = 0;             // m; not read by the launch
    float launch_angle_deg = 0;
    float lip_height = 0;         // m
};

// How much a corner's health drops per N s of impulse share, by the corner's
// axle archetype (SuspensionArchetype order).
inline constexpr std::array<float, archetype_count> CORNER_STRENGTH = {2475, 6525, 3375, 4500, 2025, 9900};

ImpactZone classify_impact(const Car& car, Vec2 point);

// Damage of an impulse (N s) on a zone; impulses up to 500 do none. Returns
// the health of corner 3 when the hit changed it, else 0.
float apply_impact_damage(Car& car, ImpactZone zone, float impulse);

std::pair<float, ImpactZone> apply_impact(Car& car, Vec2 point, float impulse);

// Turns the velocity along `direction` up by the launch angle and starts a
// jump; returns whether the direction had a usable length.
bool launch_from_ramp(Car& car, Vec2 direction, float launch_angle_deg, float lip_height);
bool launch_car(Car& car, Vec2 direction, float launch_angle_deg);

// Launches a car on the ramp that is not in the air and drives up it faster than 3.5 m/s.
bool try_ramp_launch(Car& car, bool on_ramp, const JumpRampProperties& ramp);

// Strongest slipstream (0 .. 0.38) the other cars give this one; the car
// itself may be among them.
float slipstream_strength(const Car& car, std::span<const Car* const> others);

float effective_drag_coefficient(const Car& car);

}  // namespace wheelbase
