#pragma once
// Items with horizontal bounds (points, quads) bucketed in a dense grid of
// square cells over the ground plane, so that a box finds the few items
// near it instead of testing them all. The builders that cut holes into
// thousands of triangles, or test triangles against thousands of floor
// samples, ask it first and then run their exact tests on what it names.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dunevar::mk64 {

// Inclusive bounds in x and z.
struct GroundBox {
    float min_x = 0, min_z = 0, max_x = 0, max_z = 0;

    bool finite() const;
};

class GroundIndex {
public:
    // Cells are at least `cell` units wide, wider where the items spread so
    // far that the grid would pass 1024 cells a side.
    GroundIndex(std::span<const GroundBox> items, float cell);

    // Replaces `out` with the ascending indices, without repeats, of every
    // item that may overlap the box: all whose cells it touches, and every
    // item whose bounds are not finite. A box that is not finite names every
    // item.
    void near(const GroundBox& box, std::vector<std::uint32_t>& out) const;

    std::size_t size() const { return count_; }

private:
    struct CellSpan {
        std::uint32_t x0, x1, z0, z1;
    };
    bool cells_of(const GroundBox& box, CellSpan& span) const;  // false: the box misses the grid

    std::size_t count_ = 0;
    float origin_x_ = 0, origin_z_ = 0;  // the items' finite bounds
    float end_x_ = 0, end_z_ = 0;
    float inverse_cell_ = 0;
    std::uint32_t width_ = 0, height_ = 0;  // cells; 0 when no item has finite bounds
    std::vector<std::uint32_t> starts_;     // per cell, into items_; one more entry than cells
    std::vector<std::uint32_t> items_;
    std::vector<std::uint32_t> everywhere_;  // items whose bounds are not finite
};

}  // namespace dunevar::mk64
