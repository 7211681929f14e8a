#include "custom_cars/custom_cars.hpp"

#include <memory>
#include <string>
#include <utility>

#include "custom_cars/custom_car_layout.hpp"
#include "packed/embedded.hpp"

namespace dunevar::custom_cars {

world::VehicleModel parse_custom_car(std::span<const std::uint8_t> bytes) {
    auto model = read_custom_car(bytes);
    if (!model) packed::invalid_embedded_asset();
    return std::move(model).value();
}

world::CarEntry unpack_custom_car(const CustomCarRow& row) {
    world::CarEntry e;
    e.id = std::string(row.id);
    e.display_name = std::string(row.display_name);
    e.source = custom_car_source;
    // The inflated bytes go as soon as the model holds their content.
    e.model = std::make_shared<const world::VehicleModel>(parse_custom_car(packed::unpack_embedded(row.asset)));
    e.top_speed = 810.0f;
    e.acceleration = 500.0f;
    e.grip = 0.94f;
    e.steering = 2.3f;
    e.color = row.colour;
    e.flying = false;
    return e;
}

std::vector<world::CarEntry> build_custom_car_entries(std::span<const CustomCarRow> rows) {
    std::vector<world::CarEntry> out;
    out.reserve(rows.size());
    for (const CustomCarRow& row : rows) out.push_back(unpack_custom_car(row));
    return out;
}

}  // namespace dunevar::custom_cars
