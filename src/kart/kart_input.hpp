#pragma once
// One kart's input for one simulation sub-step: what a player's controls, a
// stored network input or a computer driver hand to the kart step.

#include <cstdint>
#include <optional>

#include <glm/vec3.hpp>

namespace dunevar::kart {

// `request` when no stunt is asked for.
inline constexpr std::uint8_t no_stunt_request = 255;

struct KartInput {
    // Direct turn rate (rad/s) from a computer driver or the road assist; the
    // car then only supplies speed. Absent in raw player input.
    std::optional<float> yaw_rate;
    float throttle = 0.0f;       // 0..1
    float brake = 0.0f;          // 0..1; reverses a slow kart, dives in the air, lowers a flier
    float steer = 0.0f;          // -1 full left .. +1 full right
    float drift_amount = 0.0f;   // rad, drift-angle target; read only with yaw_rate
    glm::vec3 pull{0.0f};        // course units per second added to this sub-step's motion
    bool nitro = false;
    bool drift = false;          // the car's handbrake
    bool item = false;
    bool rear = false;           // use the item backwards
    std::uint8_t request = no_stunt_request;  // FlightStunt index, or none

    bool operator==(const KartInput&) const = default;
};

}  // namespace dunevar::kart
