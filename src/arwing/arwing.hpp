#pragma once
// The Arwing: a space fighter kept as two packed meshes with a texture each
// (see arwing_layout.hpp). One model serves three catalogue entries: ARWING
// with its textures as stored, and two liveries whose textures are
// repainted when the entry is built. The boss ship is built from its hull.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "base/result.hpp"
#include "world/car_entry.hpp"
#include "world/vehicle_model.hpp"

namespace dunevar::arwing {

inline constexpr std::string_view arwing_source = "Star Fox (imported aircraft)";

// Livery numbers: the blue trim turned red, and texture 1's light grey
// panels near-black or blue; or the textures as stored.
inline constexpr std::uint8_t livery_red_black = 0;
inline constexpr std::uint8_t livery_blue_red = 1;
inline constexpr std::uint8_t livery_stored = 2;

// The model of the six unpacked streams: part n of vertices n and indices n
// with texture n, white, roughness 0.5, metallic 0.25, reflectance 0.4.
// Record and index counts are the whole records in each stream. Fails when
// an index is past its part's vertices or a texture is not 1024 x 1024 RGBA8.
base::Result<world::VehicleModel> assemble_arwing_model(std::span<const std::uint8_t> vertices0,
                                                        std::span<const std::uint8_t> indices0,
                                                        std::span<const std::uint8_t> vertices1,
                                                        std::span<const std::uint8_t> indices1,
                                                        std::vector<std::uint8_t> texture0,
                                                        std::vector<std::uint8_t> texture1);

// A fresh, unpainted model of the packed streams; a broken stream stops the
// program with "invalid embedded asset".
world::VehicleModel unpack_arwing_model();

// Repaints the texels of texture `texture_index` (0 or 1) of an Arwing for
// livery 0 or 1; any other livery leaves them as they are.
void paint_livery(world::ModelTexture& texture, std::size_t texture_index, std::uint8_t livery);

// An Arwing entry with a fresh model painted for the livery: the reference
// handling (810, 500, 0.94, 2.3), flying.
world::CarEntry build_arwing_entry(std::string id, std::string display_name, glm::vec3 color, std::uint8_t livery);

// The same entry made from an unpainted model the caller unpacked, so that
// one unpacking can serve several entries, each with a model of its own
// whose textures are painted straight from the stored ones.
world::CarEntry arwing_entry(const world::VehicleModel& stored, std::string id, std::string display_name,
                             glm::vec3 color, std::uint8_t livery);
// The same from a model the caller hands over, painted in place.
world::CarEntry arwing_entry(world::VehicleModel&& model, std::string id, std::string display_name, glm::vec3 color,
                             std::uint8_t livery);

}  // namespace dunevar::arwing
