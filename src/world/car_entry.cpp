/*
 * Builds catalogue entries from loose fields and matches their ids by folding A-Z byte by byte,
 * independent of locale.
 */
#include "world/car_entry.hpp"

#include <algorithm>
#include <utility>

namespace dunevar::world {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool same_car_id(std::string_view a, std::string_view b) {
    // Passing both ends makes unequal lengths compare false, so "kart" never matches "kart2" and
    // neither view is overrun.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

CarEntry make_car_entry(std::string id, std::string display_name, std::string_view source,
                        std::shared_ptr<const VehicleModel> model, Handling handling, glm::vec3 color, bool flying) {
    CarEntry e;
    e.id = std::move(id);
    e.display_name = std::move(display_name);
    // Copies only the view, so the caller's text must outlive the entry and its copies.
    e.source = source;
    e.model = std::move(model);
    e.top_speed = handling.top_speed;
    e.acceleration = handling.acceleration;
    e.grip = handling.grip;
    e.steering = handling.steering;
    e.color = color;
    e.flying = flying;
    return e;
}

}  // namespace dunevar::world
