#pragma once
// The built-in cars kept in the custom-car layout: each row of a table names
// a car and its packed model, and becomes one catalogue entry.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "world/car_entry.hpp"
#include "world/vehicle_model.hpp"

namespace dunevar::custom_cars {

inline constexpr std::string_view custom_car_source = "Imported vehicle";

struct CustomCarRow {
    std::string_view id;
    std::string_view display_name;
    std::span<const std::uint8_t> asset;  // the zlib stream of the car's layout
    glm::vec3 colour{0.0f};               // RGB, 0..1
};

// The model of inflated custom-car bytes; a car that does not fit the
// layout stops the program with "invalid embedded asset".
world::VehicleModel parse_custom_car(std::span<const std::uint8_t> bytes);

// The row's entry: its id, name and colour, the unpacked model, the
// reference handling (810, 500, 0.94, 2.3), on the ground.
world::CarEntry unpack_custom_car(const CustomCarRow& row);

// One entry per row, in row order.
std::vector<world::CarEntry> build_custom_car_entries(std::span<const CustomCarRow> rows);

}  // namespace dunevar::custom_cars
