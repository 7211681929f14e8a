/*
 * Tries its rules in order: fixed ids first, then the ARWING family, then the cartridge drivers by
 * name, and last the catalogue index modulo eight, so a car that matches nothing still gets a set
 * in 0..7.
 */
#include "game/driver_voice.hpp"

#include <array>
#include <cassert>
#include <string_view>

namespace dunevar::game {
namespace {

// The cartridge's drivers in voice-set order.
constexpr std::array<std::string_view, 8> kart_drivers = {"MARIO", "LUIGI", "YOSHI",  "TOAD",
                                                          "DONKEY KONG", "WARIO", "PEACH", "BOWSER"};

std::uint8_t low_three_bits(std::size_t n) { return static_cast<std::uint8_t>(n % 8); }

}  // namespace

std::uint8_t driver_voice_slot(std::span<const world::CarEntry> cars, std::size_t index) {
    assert(index < cars.size() && "a car index of the race is a catalogue index");
    const std::string_view id = cars[index].id;
    if (id == "JESKO") return 3;
    if (id == "FLASH" || id == "SESTO" || id == "SHADOW" || id == "DEVILJIN") return 0;
    if (id == "ARWING" || id == "ARWING_RED_BLACK" || id == "ARWING_BLUE_RED") {
        // The liveries speak with the base aircraft's voice.
        for (std::size_t i = 0; i < cars.size(); ++i) {
            if (cars[i].id == "ARWING") return low_three_bits(i);
        }
        // Reached only when the catalogue has no plain ARWING; the livery then uses its own index.
        return low_three_bits(index);
    }
    // Without the flag, a car that merely shares a driver's name falls through: at index 10 it
    // gets 10 % 8 = 2.
    if (cars[index].rom_kart) {
        for (std::size_t set = 0; set < kart_drivers.size(); ++set) {
            if (id == kart_drivers[set]) return static_cast<std::uint8_t>(set);
        }
    }
    return low_three_bits(index);
}

}  // namespace dunevar::game
