#include "race/vehicle_catalogue.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "arwing/arwing.hpp"
#include "base/parallel.hpp"
#include "bossship/bossship.hpp"
#include "custom_cars/custom_cars.hpp"
#include "games/cruisn/cars.hpp"
#include "jesko/jesko.hpp"
#include "sonic/character_entries.hpp"

namespace dunevar::race {

namespace {

void append(std::vector<CarEntry>& to, std::vector<CarEntry> entries) {
    to.reserve(to.size() + entries.size());
    std::move(entries.begin(), entries.end(), std::back_inserter(to));
}

}  // namespace

std::vector<CarEntry> custom_vehicle_entries() {
    // The embedded vehicles share nothing but the Arwing streams, so they
    // are built side by side, each into its own place in the order below.
    std::optional<CarEntry> jesko, arwing, bossship, red_black, blue_red;
    std::vector<CarEntry> custom_cars;
    // One unpacking of the Arwing serves its three entries and the boss
    // ship: the repainted ones paint their own textures straight from the
    // stored ones, and the unpainted entry then takes the stored model.
    const auto arwing_family = [&] {
        world::VehicleModel stored = arwing::unpack_arwing_model();
        base::parallel_for(3, [&](std::size_t i) {
            switch (i) {
                case 0: bossship = bossship::bossship_entry(stored); break;
                case 1:
                    red_black = arwing::arwing_entry(stored, "ARWING_RED_BLACK", "Arwing Red/Black",
                                                     {0.9f, 0.04f, 0.08f}, arwing::livery_red_black);
                    break;
                default:
                    blue_red = arwing::arwing_entry(stored, "ARWING_BLUE_RED", "Arwing Blue/Red",
                                                    {0.08f, 0.35f, 0.95f}, arwing::livery_blue_red);
                    break;
            }
        });
        arwing = arwing::arwing_entry(std::move(stored), "ARWING", "Star Fox Arwing II", {0.3f, 0.55f, 1.0f},
                                      arwing::livery_stored);
    };
    base::parallel_for(3, [&](std::size_t i) {
        switch (i) {
            case 0: arwing_family(); break;
            case 1: jesko = jesko::build_jesko_entry(); break;
            default: custom_cars = custom_cars::build_custom_car_entries(); break;
        }
    });

    std::vector<CarEntry> out;
    out.reserve(custom_vehicle_count);
    out.push_back(std::move(*jesko));
    out.push_back(std::move(*arwing));
    out.push_back(std::move(*bossship));
    append(out, std::move(custom_cars));
    out.push_back(std::move(*red_black));
    out.push_back(std::move(*blue_red));
    // The characters' files are read here, on the calling thread, in the
    // catalogue's order, as their messages tell.
    out.push_back(sonic::build_sonic_entry());
    out.push_back(sonic::build_shadow_entry());
    out.push_back(sonic::build_deviljin_entry());
    out.push_back(sonic::build_flash_entry());
    return out;
}

std::vector<CarEntry> build_vehicle_catalogue(const cruisn::CarSource& cars, const world::CourseSource& courses) {
    std::vector<CarEntry> catalogue = cars.source_cars();
    append(catalogue, courses.kart_sprites());
    append(catalogue, custom_vehicle_entries());
    return catalogue;
}

std::vector<CarEntry> build_race_test_catalogue(const cruisn::CarSource& cars) {
    std::vector<CarEntry> catalogue = cars.source_cars();
    append(catalogue, custom_vehicle_entries());
    return catalogue;
}

float course_speed_of_mph(float mph) {
    return mph / 0.35f / 1.45f;
}

kart::Stats scale_car_performance(const CarEntry& car, float mph) {
    const float c = course_speed_of_mph(mph);
    const float k = c / reference_top_speed;
    kart::Stats s;
    s.flying = car.flying;
    s.top_speed = std::min(car.top_speed * c / reference_top_speed, c);
    s.acceleration = k * k * car.acceleration;
    s.grip = car.grip;
    s.steering = car.steering;
    return s;
}

}  // namespace dunevar::race
