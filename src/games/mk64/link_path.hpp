#pragma once
// The routes of the Derod Uvez sky roads: the link path from the end of one
// placed course to the start of the next, even resampling of any polyline,
// and the transforms that place a course's points in the world.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "base/result.hpp"
#include "world/elements.hpp"
#include "world/rotation.hpp"

namespace dunevar::mk64 {

// Road paths are sampled this far apart, in course units.
inline constexpr float path_spacing = 18.0f;
// The most intervals a resampled path may have: 18,874,368 units of road,
// hundreds of times the longest link. A longer or infinite polyline would ask
// for more points than memory holds and is refused.
inline constexpr std::uint64_t max_path_intervals = std::uint64_t{1} << 20;

// Even points along a polyline, produced one at a time. A cursor over the
// polyline's segments moves forward with the points.
struct PathResampler {
    explicit PathResampler(std::span<const glm::vec3> points);

    std::span<const glm::vec3> points;
    std::vector<float> lengths;  // cumulative 3D length at each point
    float total = 0;             // length of the whole polyline
    std::uint64_t intervals = 0; // m: the points are total / m apart, m + 1 of them
    std::size_t segment = 0;     // the segment the last point fell on
};

// Point k of the resampled polyline, k from 0 to m in increasing order. The
// last one is the polyline's last point exactly.
glm::vec3 interpolate_path_point(PathResampler& state, std::uint64_t k);

// ceil(total / 18) + 1 points spaced total / m apart, the first at the
// polyline's first point and the last at its last. A polyline of no length
// (one point, or all points equal) gives its single first point; an empty
// one gives nothing, and so does one whose length is infinite or would need
// more than max_path_intervals intervals.
std::vector<glm::vec3> resample_path(std::span<const glm::vec3> points);

// The sky road of link k of n placed pieces: from the end of piece k's
// path (read through its last node and the node 3 before it) out over a
// climbing helix to the start of piece (k + 1) mod n's path (its first node
// and node 3), resampled. Every path must hold at least 4 nodes. Nothing
// when an end node is not finite or lies so far out that its curve alone
// would be longer than any path.
std::vector<glm::vec3> build_link_path(std::span<const std::span<const glm::vec3>> piece_paths, std::size_t k);

// A course placed in the world: points turn by `rotation` (a unit
// quaternion), then move by `translation`.
struct Placement {
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 translation{0.0f};

    glm::vec3 place_point(glm::vec3 p) const { return world::quat_rotate(rotation, p) + translation; }

    // The placed points appended to `out`: of points, of the vertices'
    // positions, of the triangles' corners (a, b, c of each in turn).
    void extend_placed_points(std::vector<glm::vec3>& out, std::span<const glm::vec3> points) const;
    void extend_placed_points(std::vector<glm::vec3>& out, std::span<const world::CourseVertex> vertices) const;
    void extend_placed_points(std::vector<glm::vec3>& out, std::span<const world::CollisionTri> triangles) const;

    // The vertex with its position placed; colour and texture coordinates unchanged.
    world::CourseVertex placed_vertex(const world::CourseVertex& v) const;

    // The three vertices at the indices, placed; fails on an index past the list.
    base::Result<std::array<world::CourseVertex, 3>> placed_triangle(std::array<std::size_t, 3> indices,
                                                                     std::span<const world::CourseVertex> vertices) const;
};

}  // namespace dunevar::mk64
