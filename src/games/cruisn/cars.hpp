#pragma once
// The Cruis'n Exotica cars as vehicle-catalogue entries: one per file of the
// cartridge's table, with handling numbers drawn from the id and a colour
// from the car's place in the table.

#include <memory>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "games/cruisn/exotica.hpp"
#include "world/car_entry.hpp"

namespace dunevar::cruisn {

inline constexpr std::string_view exotica_source_label = "Cruis'n Exotica";

// The companion of the course source for the Cruis'n Exotica cars; shared
// read-only for the whole run. The operations keep this order.
class CarSource {
public:
    virtual ~CarSource() = default;
    virtual std::string_view car_source_name() const = 0;
    // Fresh entries on every call; they share the cartridge models.
    virtual std::vector<world::CarEntry> source_cars() const = 0;
};

class ExoticaCarSource final : public CarSource {
public:
    explicit ExoticaCarSource(std::shared_ptr<const ExoticaData> data) : data_(std::move(data)) {}

    std::string_view car_source_name() const override { return exotica_source_label; }
    std::vector<world::CarEntry> source_cars() const override;

private:
    std::shared_ptr<const ExoticaData> data_;
};

// One entry per file, in table order.
std::vector<world::CarEntry> list_exotica_cars(const std::vector<ExoticaFile>& files);

using Handling = world::Handling;

// From the 32-bit FNV-1a hash of the id, one byte per number, so equal ids
// drive alike.
Handling exotica_handling(std::string_view id);

// A colour once round the wheel as h goes from 0 to 1; every channel lies
// between 0.15 and 0.9.
glm::vec3 hue_colour(float h);

}  // namespace dunevar::cruisn
