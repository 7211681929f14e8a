#include "world/cell_grid.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <optional>

#include "base/arith.hpp"

namespace dunevar::world {

namespace {

bool within_grid(glm::vec3 v) {
    // Written so that NaN fails too.
    return std::fabs(v.x) <= max_grid_coordinate && std::fabs(v.y) <= max_grid_coordinate &&
           std::fabs(v.z) <= max_grid_coordinate;
}

bool listed(const CellRange& r) {
    const std::uint64_t width = std::uint64_t(std::int64_t{r.x1} - r.x0 + 1);
    const std::uint64_t height = std::uint64_t(std::int64_t{r.z1} - r.z0 + 1);
    return width <= CellGrid::max_listed_cells && height <= CellGrid::max_listed_cells / width;
}

template <typename F>
void for_each_cell(const CellRange& r, F&& f) {
    for (std::int64_t x = r.x0; x <= r.x1; ++x) {
        for (std::int64_t z = r.z0; z <= r.z1; ++z) {
            f(static_cast<std::int32_t>(x), static_cast<std::int32_t>(z));
        }
    }
}

std::uint64_t hash_cell(std::int32_t x, std::int32_t z) {
    const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32 |
                              static_cast<std::uint32_t>(z);
    return key * 0x9E3779B97F4A7C15ull;
}

// The slots of the cells most recently looked up. A course's triangles come
// in road order, so consecutive ones mostly touch the cells the ones before
// them did: most lookups of a build are answered here without a probe.
class RecentCells {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    std::size_t find(std::int32_t x, std::int32_t z) const {
        const Entry& e = entries_[at(x, z)];
        return e.slot != none && e.x == x && e.z == z ? e.slot : none;
    }
    void remember(std::int32_t x, std::int32_t z, std::size_t slot) { entries_[at(x, z)] = {x, z, slot}; }
    void forget() { entries_.fill(Entry{}); }

private:
    struct Entry {
        std::int32_t x = 0, z = 0;
        std::size_t slot = none;
    };
    static std::size_t at(std::int32_t x, std::int32_t z) {
        return (static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(z)) & 1023u;
    }
    std::array<Entry, 1024> entries_{};
};

}  // namespace

std::optional<CellRange> cells_touched(const CollisionTri& t) {
    if (!within_grid(t.a) || !within_grid(t.b) || !within_grid(t.c)) return std::nullopt;
    const float min_x = std::min({t.a.x, t.b.x, t.c.x});
    const float max_x = std::max({t.a.x, t.b.x, t.c.x});
    const float min_z = std::min({t.a.z, t.b.z, t.c.z});
    const float max_z = std::max({t.a.z, t.b.z, t.c.z});
    return CellRange{cell_of(min_x), cell_of(max_x), cell_of(min_z), cell_of(max_z)};
}

std::size_t CellGrid::find(std::int32_t x, std::int32_t z) const {
    if (slots_.empty()) return npos;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash_cell(x, z) >> shift_;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.count == 0) return npos;
        if (s.x == x && s.z == z) return i;
    }
}

std::size_t CellGrid::find_or_insert(std::int32_t x, std::int32_t z) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash_cell(x, z) >> shift_;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.count == 0) {
            s.x = x;
            s.z = z;
            ++used_;
            return i;
        }
        if (s.x == x && s.z == z) return i;
    }
}

void CellGrid::reserve(std::size_t cells) {
    std::size_t size = std::max<std::size_t>(slots_.size(), 64);
    while (size / 2 < cells + 1) size *= 2;
    if (size != slots_.size()) grow(size);
}

void CellGrid::grow() {
    grow(slots_.empty() ? 64 : slots_.size() * 2);
}

void CellGrid::grow(std::size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
    const std::size_t mask = size - 1;
    for (const Slot& s : old) {
        if (s.count == 0) continue;
        std::size_t i = hash_cell(s.x, s.z) >> shift_;
        while (slots_[i].count != 0) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

void CellGrid::cover(const CellRange& r) {
    if (extent_.empty()) {
        extent_ = r;
        return;
    }
    extent_ = CellRange{std::min(extent_.x0, r.x0), std::max(extent_.x1, r.x1), std::min(extent_.z0, r.z0),
                        std::max(extent_.z1, r.z1)};
}

CellGrid CellGrid::build(std::span<const CollisionTri> triangles) {
    assert(triangles.size() <= std::numeric_limits<std::uint32_t>::max() && "triangle index beyond u32");
    CellGrid g;
    // Count per cell, then lay the lists out back to back in slot order and
    // fill them in triangle order, which keeps every list ascending.
    std::size_t total = 0;
    RecentCells recent;
    // Size the table once: every cell is new to the recent cells when it is
    // first met, so their misses bound the cell count from above.
    std::size_t misses = 0;
    for (const CollisionTri& t : triangles) {
        const auto range = cells_touched(t);
        if (!range || !listed(*range)) continue;
        for_each_cell(*range, [&](std::int32_t x, std::int32_t z) {
            if (recent.find(x, z) != RecentCells::none) return;
            recent.remember(x, z, 0);
            ++misses;
        });
    }
    recent.forget();
    g.reserve(misses);
    const auto slot_of = [&](std::int32_t x, std::int32_t z) -> Slot& {
        if (const std::size_t slot = recent.find(x, z); slot != RecentCells::none) return g.slots_[slot];
        const std::size_t size = g.slots_.size();
        const std::size_t slot = g.find_or_insert(x, z);
        if (g.slots_.size() != size) recent.forget();  // the table grew: every slot moved
        recent.remember(x, z, slot);
        return g.slots_[slot];
    };
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const auto range = cells_touched(triangles[i]);
        if (!range) continue;
        g.cover(*range);
        if (!listed(*range)) {
            g.wide_.push_back({*range, static_cast<std::uint32_t>(i), triangles[i].floor});
            if (!triangles[i].floor) ++g.walls_;
            continue;
        }
        const bool standing = standing_floor(triangles[i]);
        const bool wall = !triangles[i].floor;
        if (wall) ++g.walls_;
        for_each_cell(*range, [&](std::int32_t x, std::int32_t z) {
            Slot& s = slot_of(x, z);
            ++s.count;
            if (standing) ++s.faces;
            if (wall) ++s.walls;
            ++total;
        });
    }
    assert(total <= std::numeric_limits<std::uint32_t>::max() && "grid entries beyond u32");
    // The reserve may have left the table sparser than growing one cell at
    // a time would: queries read it for the whole race, so it is packed to
    // that size.
    std::size_t packed = 64;
    while (packed / 2 < g.used_ + 1) packed *= 2;
    if (packed < g.slots_.size()) g.grow(packed);
    std::vector<std::uint32_t> fill(g.slots_.size(), 0);
    std::vector<std::uint32_t> fill_face(g.slots_.size(), 0);
    std::vector<std::uint32_t> fill_wall(g.slots_.size(), 0);
    std::uint32_t begin = 0;
    for (std::size_t i = 0; i < g.slots_.size(); ++i) {
        Slot& s = g.slots_[i];
        s.begin = begin;
        fill[i] = begin;
        fill_face[i] = begin;
        fill_wall[i] = begin + s.faces;
        begin += s.count;
    }
    g.indices_.resize(total);
    g.split_.resize(total);
    recent.forget();
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const auto range = cells_touched(triangles[i]);
        if (!range || !listed(*range)) continue;
        const CollisionTri& t = triangles[i];
        const bool standing = standing_floor(t);
        const auto face = static_cast<std::uint32_t>(g.faces_.size());
        if (standing)
            g.faces_.push_back({t.a.x, t.a.z, t.b.x, t.b.z, t.c.x, t.c.z, floor_determinant(t),
                                static_cast<std::uint32_t>(i)});
        for_each_cell(*range, [&](std::int32_t x, std::int32_t z) {
            std::size_t slot = recent.find(x, z);
            if (slot == RecentCells::none) {
                slot = g.find(x, z);
                recent.remember(x, z, slot);
            }
            g.indices_[fill[slot]++] = static_cast<std::uint32_t>(i);
            if (standing) g.split_[fill_face[slot]++] = face;
            if (!t.floor) g.split_[fill_wall[slot]++] = static_cast<std::uint32_t>(i);
        });
    }
    return g;
}

std::span<const std::uint32_t> CellGrid::cell(std::int32_t x, std::int32_t z) const {
    const std::size_t i = find(x, z);
    if (i == npos) return {};
    const Slot& s = slots_[i];
    return std::span<const std::uint32_t>(indices_).subspan(s.begin, s.count);
}

std::span<const std::uint32_t> CellGrid::cell_faces(std::int32_t x, std::int32_t z) const {
    const std::size_t i = find(x, z);
    if (i == npos) return {};
    const Slot& s = slots_[i];
    return std::span<const std::uint32_t>(split_).subspan(s.begin, s.faces);
}

std::span<const std::uint32_t> CellGrid::cell_walls(std::int32_t x, std::int32_t z) const {
    const std::size_t i = find(x, z);
    if (i == npos) return {};
    const Slot& s = slots_[i];
    return std::span<const std::uint32_t>(split_).subspan(s.begin + s.faces, s.walls);
}

bool CellGrid::contains(std::int32_t x, std::int32_t z) const {
    return find(x, z) != npos;
}

}  // namespace dunevar::world
