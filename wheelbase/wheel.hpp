#pragma once
// One wheel of a running car: its configuration and its spin, heat and wear.

#include <array>
#include <cstdint>

#include "wheelbase/config.hpp"

namespace wheelbase {

// 0 front left, 1 front right, 2 rear left, 3 rear right.
enum class WheelId : std::uint8_t { FrontLeft, FrontRight, RearLeft, RearRight };

struct WheelAssembly {
    TireConfigRaw config{};
    float spin_rate = 0.0f;     // rad/s, positive rolling forward
    float temperature = 65.0f;  // degrees Celsius
    float wear = 0.0f;          // 0 new .. 1 worn out
    bool locked = false;        // locked under braking at the end of the last step

    friend bool operator==(const WheelAssembly&, const WheelAssembly&) = default;
};

inline constexpr float initial_tire_temperature = 65.0f;

WheelAssembly default_wheel_assembly();
std::array<WheelAssembly, 4> default_wheel_assemblies();

}  // namespace wheelbase
