/*
 * Sorts items into grid cells once, at construction, and answers box queries from the result. The
 * cell lists lie end to end in one array, and starts_ tells where each begins. Items and query
 * boxes pass through the same clamped rounding, so a query only has to join the lists of the cells
 * it covers. Sharing a cell does not prove overlap, so callers still need their exact test.
 */
#include "games/mk64/ground_index.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace dunevar::mk64 {

namespace {

constexpr std::uint32_t max_cells_a_side = 1024;

}  // namespace

bool GroundBox::finite() const {
    return std::isfinite(min_x) && std::isfinite(min_z) && std::isfinite(max_x) && std::isfinite(max_z);
}

GroundIndex::GroundIndex(std::span<const GroundBox> items, float cell) : count_(items.size()) {
    float lo_x = INFINITY, lo_z = INFINITY, hi_x = -INFINITY, hi_z = -INFINITY;
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        const GroundBox& b = items[i];
        // Kept out of the spread, since a single infinite bound would leave no usable cell size.
        if (!b.finite()) {
            everywhere_.push_back(i);
            continue;
        }
        lo_x = std::min(lo_x, b.min_x);
        lo_z = std::min(lo_z, b.min_z);
        hi_x = std::max(hi_x, b.max_x);
        hi_z = std::max(hi_z, b.max_z);
    }
    // Also taken for an empty list. width_ stays 0, which near() checks before it touches the
    // grid.
    if (everywhere_.size() == items.size()) return;

    // Doubles keep the spread exact enough even for bounds far apart.
    const double spread = std::max(double{hi_x} - lo_x, double{hi_z} - lo_z);
    // With cell 128 and a spread of 261888, size becomes 261888 / 1023 = 256, and that axis gets
    // 1024 cells.
    const double size = std::max(double{cell}, spread / (max_cells_a_side - 1));
    origin_x_ = lo_x;
    origin_z_ = lo_z;
    end_x_ = hi_x;
    end_z_ = hi_z;
    inverse_cell_ = static_cast<float>(1.0 / size);
    width_ = std::min<std::uint32_t>(max_cells_a_side, static_cast<std::uint32_t>((double{hi_x} - lo_x) / size) + 1);
    height_ = std::min<std::uint32_t>(max_cells_a_side, static_cast<std::uint32_t>((double{hi_z} - lo_z) / size) + 1);

    std::vector<CellSpan> spans(items.size());
    // The extra last entry stays 0, so the exclusive scan leaves the total there: counts {2, 0, 3,
    // 0} give starts {0, 2, 2, 5}.
    std::vector<std::uint32_t> counts(std::size_t{width_} * height_ + 1, 0);
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        if (!items[i].finite()) continue;
        cells_of(items[i], spans[i]);
        for (std::uint32_t z = spans[i].z0; z <= spans[i].z1; ++z)
            for (std::uint32_t x = spans[i].x0; x <= spans[i].x1; ++x) ++counts[std::size_t{z} * width_ + x];
    }
    starts_.assign(counts.size(), 0);
    std::exclusive_scan(counts.begin(), counts.end(), starts_.begin(), 0u);
    items_.resize(starts_.back());
    // Each cell's next free slot. Items are written in index order, so every cell's list ascends;
    // the one-cell shortcut in near() depends on it.
    std::vector<std::uint32_t> fill(starts_.begin(), starts_.end() - 1);
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        if (!items[i].finite()) continue;
        for (std::uint32_t z = spans[i].z0; z <= spans[i].z1; ++z)
            for (std::uint32_t x = spans[i].x0; x <= spans[i].x1; ++x) items_[fill[std::size_t{z} * width_ + x]++] = i;
    }
}

bool GroundIndex::cells_of(const GroundBox& box, CellSpan& span) const {
    if (box.max_x < origin_x_ || box.max_z < origin_z_ || box.min_x > end_x_ || box.min_z > end_z_) return false;
    // Items and boxes take their cells from the same monotone rule, so
    // overlapping bounds always share a cell.
    const auto cell = [&](float v, float origin, std::uint32_t cells) {
        const float c = std::floor((v - origin) * inverse_cell_);
        // Catches values below the origin, and NaN as well. Both limits are tested before the
        // cast, because converting an out-of-range float to an integer is undefined.
        if (!(c > 0.0f)) return 0u;
        if (c >= static_cast<float>(cells - 1)) return cells - 1;
        return static_cast<std::uint32_t>(c);
    };
    span.x0 = cell(box.min_x, origin_x_, width_);
    span.x1 = cell(box.max_x, origin_x_, width_);
    span.z0 = cell(box.min_z, origin_z_, height_);
    span.z1 = cell(box.max_z, origin_z_, height_);
    return true;
}

void GroundIndex::near(const GroundBox& box, std::vector<std::uint32_t>& out) const {
    out.clear();
    CellSpan span{};
    const bool all = !box.finite();
    if (!all && (width_ == 0 || !cells_of(box, span))) {
        out = everywhere_;
        return;
    }
    // The span is filled only for a finite box, so its cells are not counted otherwise. Five items
    // and a box over 2 by 3 cells take the path below, since 6 > 5.
    const std::uint64_t cells = all ? 0 : std::uint64_t{span.x1 - span.x0 + 1} * (span.z1 - span.z0 + 1);
    if (all || cells > count_) {
        // Walking more cells than there are items costs more than naming them all.
        out.resize(count_);
        std::iota(out.begin(), out.end(), 0u);
        return;
    }
    if (cells == 1 && everywhere_.empty()) {
        // One cell's list is already ascending and without repeats.
        const std::size_t c = std::size_t{span.z0} * width_ + span.x0;
        out.assign(items_.begin() + starts_[c], items_.begin() + starts_[c + 1]);
        return;
    }
    out = everywhere_;
    for (std::uint32_t z = span.z0; z <= span.z1; ++z) {
        for (std::uint32_t x = span.x0; x <= span.x1; ++x) {
            const std::size_t c = std::size_t{z} * width_ + x;
            out.insert(out.end(), items_.begin() + starts_[c], items_.begin() + starts_[c + 1]);
        }
    }
    // An item spanning several cells was added once for each. Sorting brings the repeats together,
    // which std::unique needs, and gives the promised order.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace dunevar::mk64
