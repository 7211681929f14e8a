#pragma once
// The race to run next: written by the menu and by an online launch, read by
// the loading screen, the course behind the menu and the race set-up.

#include <cstdint>
#include <optional>

#include "engine/camera.hpp"

namespace dunevar::game {

// Sky modes of RaceRequest::sky.
inline constexpr std::uint8_t sky_automatic = 0;
inline constexpr std::uint8_t sky_day = 1;
inline constexpr std::uint8_t sky_cosmic = 2;
inline constexpr std::uint8_t sky_classic = 3;

struct RaceRequest {
    // When set, the loading and race cameras draw into this image instead of
    // the window (a windowless screenshot run).
    std::optional<engine::RenderTarget> target;
    std::uint64_t course = 0;  // index into GameContent::track_names
    std::uint64_t car = 0;     // index into GameContent::cars
    std::uint8_t sky = sky_automatic;
    std::uint8_t engine_class = 2;  // engine class selector 0, 1 or 2
};

}  // namespace dunevar::game
