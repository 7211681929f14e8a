#pragma once
// One vehicle of the catalogue: the Cruis'n Exotica cars and the Mario Kart
// 64 drivers read from the cartridges, and the game's own vehicles. Kept here
// beside the course records because the course source hands out the karts.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "rom/texture.hpp"
#include "world/elements.hpp"
#include "world/vehicle_model.hpp"

namespace dunevar::world {

// The pre-rendered frames of a Mario Kart 64 driver.
struct KartSprites {
    std::vector<rom::DecodedTexture> frames;  // 35 frames, 64 x 63 RGBA8, in frame order
    float scale = 0.75f;                      // for the sprite renderer

    bool operator==(const KartSprites&) const = default;
};

struct CarEntry {
    std::string id;                  // compared without regard to ASCII letter case
    std::string display_name;
    std::string_view source;         // static label: where the vehicle comes from
    std::shared_ptr<const DecodedModel> exotica_model;  // a Cruis'n Exotica car's cartridge model
    std::shared_ptr<const VehicleModel> model;          // the game's own vehicles
    // Set only on a Mario Kart 64 kart, whose frames it holds.
    std::shared_ptr<const KartSprites> rom_kart;
    float top_speed = 0;
    float acceleration = 0;
    float grip = 0;
    float steering = 0;
    glm::vec3 color{0.0f};           // RGB, 0..1
    bool flying = false;             // an aircraft
};

// Catalogue ids match whatever the ASCII letter case.
bool same_car_id(std::string_view a, std::string_view b);

// The four handling numbers of an entry, in catalogue order.
struct Handling {
    float top_speed = 0;
    float acceleration = 0;
    float grip = 0;
    float steering = 0;
};

// The handling of the game's own cars and aircraft; 810 is the top speed
// that races scale every catalogue car from.
inline constexpr Handling machine_handling{810.0f, 500.0f, 0.94f, 2.3f};

// A catalogue entry of these fields; a cartridge car's model or a kart's
// frames, when it has them, the caller sets afterwards.
CarEntry make_car_entry(std::string id, std::string display_name, std::string_view source,
                        std::shared_ptr<const VehicleModel> model, Handling handling, glm::vec3 color, bool flying);

}  // namespace dunevar::world
