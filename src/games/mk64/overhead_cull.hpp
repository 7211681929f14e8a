#pragma once
// Overhead geometry culling for a cartridge course placed inside a bigger
// course. The cartridge draws each mesh only from the track sections that
// list it, so geometry may hang low over road it is never seen from; once
// every mesh is drawn from everywhere, such triangles would block the view.
// They are found with floor samples beside the racing path and removed once.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "world/collision_world.hpp"
#include "world/course.hpp"

namespace dunevar::mk64 {

// One floor sample beside a path node.
struct OverheadProbe {
    float x = 0;
    float node_y = 0;   // height of the path node the sample belongs to
    float z = 0;
    float floor_y = 0;  // height of the floor under the sample point
    std::uint32_t section = 0;  // track section of that floor: its tag's high byte, 1 to 254

    bool operator==(const OverheadProbe&) const = default;
};

// The samples at -36, -24, ..., 36 units to the side of every node in
// first ..= last (the path taken as a loop), in node and offset order; a
// sample counts where a floor lies at most 40 above the node, is neither
// off-road nor out of bounds and belongs to a track section.
std::vector<OverheadProbe> collect_overhead_probes(const world::CollisionWorld& world, std::size_t first,
                                                   std::size_t last);

// Removes from every mesh bound to a display list the triangles that cover a
// probe of a section not drawing that mesh, more than 0.75 above its floor
// and at most 40 above its node; the other meshes, and the meshes' order and
// materials, stay. The mesh's leftover vertices (past its last whole
// triangle) go too. Does nothing to a course without draw lists. The range
// must lie inside the path. The course's sections end up empty.
void cull_overhead_geometry(world::Course& course, std::size_t first, std::size_t last);

}  // namespace dunevar::mk64
