#pragma once
// "Derod Uvez Pacific Coast": the track-piece ring squashed to sea level,
// with its own labels and sky, a textured ocean, a strip of sand and grass
// along the left of the road and redwood trees on it. Built from fixed
// seeds, so every build is the same course.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "world/course.hpp"
#include "world/elements.hpp"

namespace dunevar::mk64 {

inline constexpr std::size_t coast_course_index = 23;

// Every third path node at height 0, by 320-unit cell: what the land and
// the trees keep their distance from.
class CoastGrid {
public:
    static constexpr float cell_size = 320.0f;

    // floor(v / 320), saturated to the i32 range; NaN gives 0.
    static std::int32_t cell_of(float v);

    static CoastGrid build(std::span<const glm::vec3> path);

    // True when `near` holds for a stored point of a cell in
    // [cx - r, cx + r] x [cz - r, cz + r]; stops at the first such point.
    template <typename Near>
    bool any_in_cells(std::int32_t cx, std::int32_t cz, std::int32_t r, Near&& near) const;

    std::span<const glm::vec3> points() const { return points_; }

private:
    // The cells covered, as one block in rows of z; each cell's points are
    // a run of points_ that offsets_ bounds.
    std::int64_t min_x_ = 0, min_z_ = 0;
    std::int64_t width_ = 0, depth_ = 0;
    std::vector<std::uint32_t> offsets_;  // width * depth + 1 entries
    std::vector<glm::vec3> points_;
};

// The land's height at distance d from a path node whose land base is
// `base`: 3 at the road's edge band (300), up to the base at 650, a swell of
// up to 25 from 650 to 1700, down to 3 at 2600.
float coast_land_height(float base, float d);

// The land base of a node of height y: max(y - 65, 65).
float coast_land_base(float y);

// The tree generator: three draws from a state and the next state.
inline constexpr std::uint32_t coast_tree_seed = 0x0B4C1F1Cu;
float coast_draw_a(std::uint32_t s);
float coast_draw_b(std::uint32_t s);
std::uint32_t coast_next(std::uint32_t s);
float coast_draw_u(std::uint32_t s);

// True when a grid point lies within 350 units of the point in the ground plane.
bool overlaps_coast_grid(const CoastGrid& grid, glm::vec3 point);

// Adds the land triangle, turned to face up, to the mesh and the course's
// collision (off-road; floor when its normal's y is above 0.2), unless one
// of its corners, edge middles or centre overlaps the grid.
void add_coast_triangle(world::Course& course, world::CourseMesh& mesh, glm::vec3 a, glm::vec3 b, glm::vec3 c,
                        const CoastGrid& grid, glm::vec4 colour);

// The ocean picture: 128 x 128, (18 + v, 83 + v, 105 + v) with v = y (x + 17) mod 13.
world::DecodedTexture coast_ocean_texture();

world::Course build_coast_course();

template <typename Near>
bool CoastGrid::any_in_cells(std::int32_t cx, std::int32_t cz, std::int32_t r, Near&& near) const {
    if (width_ == 0) return false;
    const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{cx} - r, min_x_);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{cx} + r, min_x_ + width_ - 1);
    const std::int64_t z0 = std::max<std::int64_t>(std::int64_t{cz} - r, min_z_);
    const std::int64_t z1 = std::min<std::int64_t>(std::int64_t{cz} + r, min_z_ + depth_ - 1);
    if (x0 > x1) return false;
    for (std::int64_t z = z0; z <= z1; ++z) {
        // The cells of one row lie side by side, so their points are one run.
        const std::int64_t row = (z - min_z_) * width_;
        const std::uint32_t begin = offsets_[static_cast<std::size_t>(row + x0 - min_x_)];
        const std::uint32_t end = offsets_[static_cast<std::size_t>(row + x1 - min_x_ + 1)];
        for (std::uint32_t k = begin; k < end; ++k) {
            if (near(points_[k])) return true;
        }
    }
    return false;
}

}  // namespace dunevar::mk64
