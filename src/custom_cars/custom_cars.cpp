/*
 * Turns rows of packed car models into catalogue entries: each row's stream is inflated, read into
 * a model and joined with the row's id, name and colour. The built-in table goes through the same
 * builder as rows a caller passes in. A model that does not read ends the program, so a returned
 * list has one entry per row.
 */
#include "custom_cars/custom_cars.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/parallel.hpp"
#include "custom_cars/custom_car_layout.hpp"
#include "packed/embedded.hpp"

namespace dunevar::custom_cars {

world::VehicleModel parse_custom_car(std::span<const std::uint8_t> bytes) {
    auto model = read_custom_car(bytes);
    // This call must not return, because the next line takes the value without another check.
    if (!model) packed::invalid_embedded_asset();
    return std::move(model).value();
}

world::CarEntry unpack_custom_car(const CustomCarRow& row) {
    // The inflated bytes go as soon as the model holds their content.
    auto model = std::make_shared<const world::VehicleModel>(parse_custom_car(packed::unpack_embedded(row.asset)));
    return world::make_car_entry(std::string(row.id), std::string(row.display_name), custom_car_source,
                                 std::move(model), world::machine_handling, row.colour, false);
}

std::vector<world::CarEntry> build_custom_car_entries(std::span<const CustomCarRow> rows) {
    // Each row unpacks its own stream: the cars are built side by side.
    std::vector<std::optional<world::CarEntry>> built(rows.size());
    // Each index writes only its own slot, so no lock is needed and row order holds whichever car
    // finishes first.
    base::parallel_for(rows.size(), [&](std::size_t i) { built[i] = unpack_custom_car(rows[i]); });
    std::vector<world::CarEntry> out;
    out.reserve(rows.size());
    // The loop has filled a slot for each index, so the dereference needs no check.
    for (std::optional<world::CarEntry>& entry : built) out.push_back(std::move(*entry));
    return out;
}

std::array<CustomCarRow, 2> custom_car_table() {
    return {{
        {"SESTO", "Lamborghini Sesto Elemento", packed::embedded_asset(packed::AssetId::SestoCar).stored,
         {0.3f, 0.32f, 0.34f}},
        {"TOURBILLON", "2026 Bugatti Tourbillon", packed::embedded_asset(packed::AssetId::TourbillonCar).stored,
         {0.075f, 0.24f, 0.38f}},
    }};
}

std::vector<world::CarEntry> build_custom_car_entries() {
    return build_custom_car_entries(custom_car_table());
}

}  // namespace dunevar::custom_cars
