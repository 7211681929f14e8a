#pragma once
// The game's screen state. The engine's state machine runs the enter and
// exit schedules of each value and removes every entity that carries
// engine::StateScoped<Screen>{value} when the screen leaves that value.

#include <cstdint>
#include <string_view>

namespace dunevar::game {

enum class Screen : std::uint8_t {
    Menu = 0,     // course and vehicle selection; the first screen
    Race = 1,     // a race is running
    Loading = 2,  // the chosen course is being prepared
    Restart = 3,  // passes straight on to Loading with the same race
};

// "Menu", "Race", "Loading" or "Restart".
std::string_view screen_name(Screen screen);

}  // namespace dunevar::game
