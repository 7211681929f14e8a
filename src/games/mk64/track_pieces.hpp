#pragma once
// The track-piece courses: a closed ring of 17 sky-road sectors around the
// origin, each diving in to a climbing helix, swinging out through a
// waypoint into a descending helix and back to the big circle. Variant 0 is
// "Derod Uvez Sky Circuit"; variant 1 is the same ring squashed towards sea
// level, named "Derod Uvez Pacific Coast", which the coast course builds on.

#include <cstddef>
#include <vector>

#include "world/course.hpp"

namespace dunevar::mk64 {

inline constexpr std::size_t sky_circuit_index = 22;
inline constexpr std::size_t track_piece_sectors = 17;

enum class TrackPieceVariant { SkyCircuit = 0, Coast = 1 };

// Its four generated textures (orange road, blue road, panel, chevrons), the
// sector labels "Sector {} / {}", the racing path, the roads with their
// collision and item boxes, the decorations (Sky Circuit only) and a
// chequered start line. Never fails.
world::Course build_track_piece_course(TrackPieceVariant variant);

// The textures, in course order.
std::vector<world::DecodedTexture> track_piece_textures();

}  // namespace dunevar::mk64
