#pragma once
// The collision triangles of a course bucketed into 64 x 64 horizontal
// cells, so a query near a point looks at a handful of triangles.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "world/elements.hpp"

namespace dunevar::world {

inline constexpr float cell_size = 64.0f;

// The cell number of a coordinate: floor(v / 64), saturated to the i32
// range; NaN gives 0.
std::int32_t cell_of(float v);

// A map (cell x, cell z) -> ascending triangle indices, stored as one
// open-addressed table over a single index array: a lookup is one hash
// probe and the answer a contiguous span.
class CellGrid {
public:
    CellGrid() = default;

    // Every triangle goes into each cell its horizontal bounds touch.
    // Triangles with a non-finite corner are left out: they cannot be
    // floor or wall, and an infinite corner would span unbounded cells.
    static CellGrid build(std::span<const CollisionTri> triangles);

    // The triangle indices of one cell, ascending; empty when the cell has none.
    std::span<const std::uint32_t> cell(std::int32_t x, std::int32_t z) const;
    bool contains(std::int32_t x, std::int32_t z) const;
    std::size_t cell_count() const { return used_; }
    bool empty() const { return used_ == 0; }

    // Equal triangle lists build equal grids.
    bool operator==(const CellGrid&) const = default;

private:
    struct Slot {
        std::int32_t x = 0;
        std::int32_t z = 0;
        std::uint32_t begin = 0;
        std::uint32_t count = 0;  // 0 marks a free slot

        bool operator==(const Slot&) const = default;
    };

    std::size_t find(std::int32_t x, std::int32_t z) const;  // slot index, or npos
    Slot& find_or_insert(std::int32_t x, std::int32_t z);
    void grow();

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::vector<Slot> slots_;  // power-of-two size, at most half full
    std::vector<std::uint32_t> indices_;
    std::size_t used_ = 0;
    unsigned shift_ = 64;      // 64 - log2(slots_.size())
};

}  // namespace dunevar::world
