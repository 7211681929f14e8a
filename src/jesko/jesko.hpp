#pragma once
// The JESKO catalogue entry: its model is four packed streams (a vertex
// table, triangles, a material byte per triangle and a texture atlas; see
// jesko_layout.hpp) grouped into parts by material and atlas tile, with the
// atlas cut into twenty tiles and four fixed wheels.

#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "world/car_entry.hpp"
#include "world/vehicle_model.hpp"

namespace dunevar::jesko {

// The model of the four unpacked streams. Triangles are grouped by the
// material numbers and tile of their first corner and their material byte,
// in ascending order of those five numbers (untextured groups after the
// textured ones of the same material); each group becomes a part with its
// own compact vertex list, turned from the table's axes to the model's.
// The triangle count is the smaller of the material bytes and the whole
// triangle records. Fails when a triangle names a vertex past the table, a
// tile past the twenty or a wheel past the four, or when the atlas is not
// 1024 x 1024 RGBA8.
base::Result<world::VehicleModel> assemble_jesko_model(std::span<const std::uint8_t> vertices,
                                                       std::span<const std::uint8_t> triangles,
                                                       std::span<const std::uint8_t> materials,
                                                       std::span<const std::uint8_t> atlas);

// JESKO, "Koenigsegg Jesko", with a new model of the packed streams; a
// broken stream stops the program with "invalid embedded asset".
world::CarEntry build_jesko_entry();

}  // namespace dunevar::jesko
