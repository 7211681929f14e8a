#pragma once
// The collision triangles of a course bucketed into 64 x 64 horizontal
// cells, so a query near a point looks at a handful of triangles.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/arith.hpp"
#include "world/elements.hpp"

namespace dunevar::world {

inline constexpr float cell_size = 64.0f;

// Corners farther from the origin than this, on any axis, leave a triangle
// out of the grid: sixteen times the widest joined course, and far below the
// point where the floor and wall arithmetic overflows into NaN heights.
inline constexpr float max_grid_coordinate = 1048576.0f;

// The cell number of a coordinate: floor(v / 64), saturated to the i32
// range; NaN gives 0. Inline: every floor and wall query asks it.
inline std::int32_t cell_of(float v) {
    return base::sat_cast<std::int32_t>(std::floor(v / cell_size));
}

// A rectangle of cells, both ends inclusive.
struct CellRange {
    std::int32_t x0 = 0, x1 = -1, z0 = 0, z1 = -1;

    bool empty() const { return x1 < x0 || z1 < z0; }
    bool overlaps(const CellRange& o) const { return x0 <= o.x1 && o.x0 <= x1 && z0 <= o.z1 && o.z0 <= z1; }
    bool contains(std::int32_t x, std::int32_t z) const { return x0 <= x && x <= x1 && z0 <= z && z <= z1; }
    bool operator==(const CellRange&) const = default;
};

// The cells a triangle's horizontal bounds touch; nothing for a triangle the
// grid leaves out (a corner not finite or beyond max_grid_coordinate).
std::optional<CellRange> cells_touched(const CollisionTri& t);

// Twice the signed horizontal area of a triangle, the denominator of the
// floor query's weights.
inline float floor_determinant(const CollisionTri& t) {
    return (t.b.x - t.a.x) * (t.c.z - t.a.z) - (t.c.x - t.a.x) * (t.b.z - t.a.z);
}

// A triangle the floor query can stand a point on: a floor that faces up
// and has a horizontal area.
inline bool standing_floor(const CollisionTri& t) {
    return t.floor && t.normal.y > 0.0f && !(std::fabs(floor_determinant(t)) < 1e-6f);
}

// What the floor query reads of a standing floor to tell whether a point
// lies over it: the horizontal corners and floor_determinant, packed.
struct FloorFace {
    float ax = 0, az = 0, bx = 0, bz = 0, cx = 0, cz = 0;
    float d = 0;
    std::uint32_t index = 0;  // the triangle

    bool operator==(const FloorFace&) const = default;
};

// A map (cell x, cell z) -> ascending triangle indices, stored as one
// open-addressed table over a single index array: a lookup is one hash
// probe and the answer a contiguous span. A triangle whose bounds touch more
// cells than max_listed_cells is kept once, with its range, instead of in
// every cell: the grid stays linear in the triangle count however large the
// triangles are, and asks are answered as if it were in each cell. Each
// cell's list is also kept split into its standing floors (as packed faces)
// and its walls, so a floor or wall query reads only what it can use.
class CellGrid {
public:
    static constexpr std::uint64_t max_listed_cells = 256;
    // A cell's tiles across; cells with fewer standing floors than
    // tiled_faces keep none.
    static constexpr int floor_tiles = 4;
    static constexpr std::uint32_t tiled_faces = 32;
    static constexpr std::uint32_t no_tiles = 0xFFFFFFFFu;

    struct WideTriangle {
        CellRange cells;
        std::uint32_t index = 0;
        bool floor = false;  // the triangle's own floor flag

        bool operator==(const WideTriangle&) const = default;
    };

    CellGrid() = default;

    // Every triangle goes into each cell its horizontal bounds touch.
    // Triangles with a corner that is not finite or lies beyond
    // max_grid_coordinate are left out: they cannot be floor or wall, and
    // their arithmetic would overflow.
    static CellGrid build(std::span<const CollisionTri> triangles);

    // The triangle indices listed in one cell, ascending; empty when the cell
    // has none. Wide triangles are not listed (see wide()).
    std::span<const std::uint32_t> cell(std::int32_t x, std::int32_t z) const;
    // The face numbers of the standing floors of cell(x, z) and the indices
    // of its triangles that are not floors, each ascending (face numbers
    // follow the triangle order).
    std::span<const std::uint32_t> cell_faces(std::int32_t x, std::int32_t z) const;
    // The face numbers of cell_faces(cell_of(x), cell_of(z)) whose floor can
    // hold the point (x, z), ascending. A full cell is kept in floor_tiles x
    // floor_tiles tiles as well: its faces that lie off a tile by more than
    // the floor query's edge tolerance (rounding included) are left out of
    // that tile's list, so the floor query weighs fewer and answers the
    // same. A point that is not finite gets the whole list.
    std::span<const std::uint32_t> floor_faces(float x, float z) const;
    std::span<const std::uint32_t> cell_walls(std::int32_t x, std::int32_t z) const;
    const FloorFace& face(std::uint32_t k) const { return faces_[k]; }
    // No triangle that is not a floor, listed or wide.
    bool wall_free() const { return walls_ == 0; }
    // The wide triangles, ascending by index.
    std::span<const WideTriangle> wide() const { return wide_; }
    bool contains(std::int32_t x, std::int32_t z) const;
    std::size_t cell_count() const { return used_; }
    bool empty() const { return used_ == 0 && wide_.empty(); }
    // Every listed cell and every wide triangle's range lies inside; empty
    // when the grid is.
    const CellRange& extent() const { return extent_; }

    // Calls f(list) with the list of every cell of `r` that has one, in no
    // particular order, stepping over no more cells than the grid holds.
    template <typename F>
    void for_each_listed_cell(const CellRange& r, F&& f) const {
        if (r.empty() || used_ == 0) return;
        const std::uint64_t width = std::uint64_t(std::int64_t{r.x1} - r.x0 + 1);
        const std::uint64_t height = std::uint64_t(std::int64_t{r.z1} - r.z0 + 1);
        if (width <= used_ && height <= used_ / width) {
            for (std::int64_t x = r.x0; x <= r.x1; ++x) {
                for (std::int64_t z = r.z0; z <= r.z1; ++z) {
                    const auto list = cell(static_cast<std::int32_t>(x), static_cast<std::int32_t>(z));
                    if (!list.empty()) f(list);
                }
            }
            return;
        }
        for (const Slot& s : slots_) {
            if (s.count != 0 && r.contains(s.x, s.z))
                f(std::span<const std::uint32_t>(indices_).subspan(s.begin, s.count));
        }
    }

    // Equal triangle lists build equal grids.
    bool operator==(const CellGrid&) const = default;

private:
    struct Slot {
        std::int32_t x = 0;
        std::int32_t z = 0;
        std::uint32_t begin = 0;
        std::uint32_t count = 0;  // 0 marks a free slot
        std::uint32_t faces = 0;  // split list: this many face numbers,
        std::uint32_t walls = 0;  // then this many wall indices
        std::uint32_t tiles = no_tiles;  // where the cell's tile lists start in tiles_

        bool operator==(const Slot&) const = default;
    };

    std::size_t find(std::int32_t x, std::int32_t z) const;  // slot index, or npos
    void cover(const CellRange& r);

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::vector<Slot> slots_;  // power-of-two size, at most half full
    std::vector<std::uint32_t> indices_;
    std::vector<std::uint32_t> split_;  // per slot, from the same place: faces, then walls
    std::vector<FloorFace> faces_;      // the standing floors, in triangle order
    // Per tiled cell: floor_tiles^2 + 1 offsets from the end of the
    // offsets, then the tiles' face numbers in turn.
    std::vector<std::uint32_t> tiles_;
    std::size_t walls_ = 0;
    std::vector<WideTriangle> wide_;
    CellRange extent_;
    std::size_t used_ = 0;
    unsigned shift_ = 64;      // 64 - log2(slots_.size())
};

}  // namespace dunevar::world
