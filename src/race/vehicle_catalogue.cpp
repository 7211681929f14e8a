#include "race/vehicle_catalogue.hpp"

#include <algorithm>
#include <iterator>

#include "games/cruisn/cars.hpp"

namespace dunevar::race {

std::vector<CarEntry> custom_vehicle_entries() {
    return {};
}

std::vector<CarEntry> build_vehicle_catalogue(const cruisn::CarSource& cars, const world::CourseSource& courses) {
    std::vector<CarEntry> catalogue = cars.source_cars();
    std::vector<CarEntry> karts = courses.kart_sprites();
    std::vector<CarEntry> custom = custom_vehicle_entries();
    catalogue.reserve(catalogue.size() + karts.size() + custom.size());
    std::move(karts.begin(), karts.end(), std::back_inserter(catalogue));
    std::move(custom.begin(), custom.end(), std::back_inserter(catalogue));
    return catalogue;
}

std::vector<CarEntry> build_race_test_catalogue(const cruisn::CarSource& cars) {
    std::vector<CarEntry> catalogue = cars.source_cars();
    std::vector<CarEntry> custom = custom_vehicle_entries();
    catalogue.reserve(catalogue.size() + custom.size());
    std::move(custom.begin(), custom.end(), std::back_inserter(catalogue));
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
