#pragma once
// The racing route through one Cruis'n Exotica track piece. The cartridge
// stores no racing line, so it is found on the piece's geometry: each route
// part is a node, nodes whose outlines touch are neighbours through the
// middle of what they share, separate strips are joined through their
// closest centres, and the route follows the shortest chain of these
// portals from the node nearest the piece's origin to the one nearest its exit.

#include <span>
#include <vector>

#include <glm/vec3.hpp>

namespace dunevar::cruisn {

// The distinct positions of one route part, sorted by x, then y, then z.
using RouteNode = std::vector<glm::vec3>;

// The route in the piece's frame: (0, 0, 0), the portals from the entry node
// to the exit node (or exit / 2 when there are none), then the exit point.
// Ties between equal distances go to the lower-numbered node or pair.
std::vector<glm::vec3> build_piece_route(std::span<const RouteNode> nodes, glm::vec3 exit);

}  // namespace dunevar::cruisn
