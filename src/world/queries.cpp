#include "world/queries.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

#include <glm/geometric.hpp>

#include "base/arith.hpp"

namespace dunevar::world {

namespace {

// Which triangles of a cell a query reads: all, or only those that are not
// floors (walls); the others could never answer it.
enum class Lists { all, walls };

bool wide_kind(const CellGrid::WideTriangle& w, Lists lists) {
    return lists == Lists::all || !w.floor;
}

// Visits the triangle indices of the cells the square [x - r, x + r] x
// [z - r, z + r] touches, ascending and each once, until `f` returns false;
// of the kind `lists` asks for, and perhaps others on squares too wide to
// merge in place (`f` tells them apart). The usual one to four cells, with
// the wide triangles that reach them, are merged in place without
// allocating; a wider square steps over no more cells than the grid holds.
template <Lists lists = Lists::all, typename F>
void for_each_candidate(const CollisionWorld& world, float x, float z, float r, F&& f) {
    const CellGrid& grid = world.grid;
    if (grid.empty() || (lists == Lists::walls && grid.wall_free())) return;
    const CellRange square{cell_of(x - r), cell_of(x + r), cell_of(z - r), cell_of(z + r)};
    if (square.empty()) return;
    const std::span<const CellGrid::WideTriangle> wide = grid.wide();
    const std::uint64_t cells = std::uint64_t(std::int64_t{square.x1} - square.x0 + 1) *
                                std::uint64_t(std::int64_t{square.z1} - square.z0 + 1);

    constexpr std::size_t max_merged = 16;
    if (square.x1 - std::int64_t{square.x0} >= std::int64_t{max_merged} ||
        square.z1 - std::int64_t{square.z0} >= std::int64_t{max_merged} || cells > max_merged) {
        std::vector<std::uint32_t> all;
        grid.for_each_listed_cell(square, [&](std::span<const std::uint32_t> list) {
            all.insert(all.end(), list.begin(), list.end());
        });
        for (const CellGrid::WideTriangle& w : wide)
            if (w.cells.overlaps(square)) all.push_back(w.index);
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        for (std::uint32_t i : all) {
            if (!f(i)) return;
        }
        return;
    }

    std::array<std::span<const std::uint32_t>, max_merged> merged;
    std::size_t count = 0;
    for (std::int64_t cx = square.x0; cx <= square.x1; ++cx) {
        for (std::int64_t cz = square.z0; cz <= square.z1; ++cz) {
            const auto cell_x = static_cast<std::int32_t>(cx), cell_z = static_cast<std::int32_t>(cz);
            const auto list = lists == Lists::walls ? grid.cell_walls(cell_x, cell_z) : grid.cell(cell_x, cell_z);
            if (!list.empty()) merged[count++] = list;
        }
    }
    // The wide triangles that reach the square are one more ascending source.
    std::size_t w = 0;
    const auto skip_wide = [&] {
        while (w < wide.size() && !(wide[w].cells.overlaps(square) && wide_kind(wide[w], lists))) ++w;
    };
    skip_wide();
    if (count == 1 && w == wide.size()) {
        for (std::uint32_t i : merged[0]) {
            if (!f(i)) return;
        }
        return;
    }
    std::array<std::size_t, max_merged> at{};
    for (;;) {
        std::uint32_t next = std::numeric_limits<std::uint32_t>::max();
        bool any = false;
        for (std::size_t k = 0; k < count; ++k) {
            if (at[k] < merged[k].size() && (!any || merged[k][at[k]] < next)) {
                next = merged[k][at[k]];
                any = true;
            }
        }
        if (w < wide.size() && (!any || wide[w].index < next)) {
            next = wide[w].index;
            any = true;
        }
        if (!any) return;
        for (std::size_t k = 0; k < count; ++k) {
            if (at[k] < merged[k].size() && merged[k][at[k]] == next) ++at[k];
        }
        if (w < wide.size() && wide[w].index == next) {
            ++w;
            skip_wide();
        }
        if (!f(next)) return;
    }
}

// Closest point of triangle abc to p, testing the Voronoi regions vertex a,
// vertex b, edge ab, vertex c, edge ac, edge bc, face, ties to the earlier.
glm::vec3 closest_point_on_triangle(glm::vec3 p, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    const glm::vec3 ab = b - a;
    const glm::vec3 ac = c - a;
    const glm::vec3 ap = p - a;
    const float d1 = glm::dot(ab, ap);
    const float d2 = glm::dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) return a;

    const glm::vec3 bp = p - b;
    const float d3 = glm::dot(ab, bp);
    const float d4 = glm::dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) return b;

    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        const float v = d1 / (d1 - d3);
        return a + ab * v;
    }

    const glm::vec3 cp = p - c;
    const float d5 = glm::dot(ab, cp);
    const float d6 = glm::dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) return c;

    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        const float w = d2 / (d2 - d6);
        return a + ac * w;
    }

    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return b + (c - b) * w;
    }

    const float denom = 1.0f / (va + vb + vc);
    const float v = vb * denom;
    const float w = vc * denom;
    return a + ab * v + ac * w;
}

// v scaled to unit length, or nothing when 1 / |v| is not a finite positive number.
std::optional<glm::vec3> try_normalize(glm::vec3 v) {
    const float inv = 1.0f / glm::length(v);
    if (!std::isfinite(inv) || !(inv > 0.0f)) return std::nullopt;
    return v * inv;
}

// The first and last of the samples start + dir * i / n, i = 0 .. n, that
// can lie near a listed cell or a wide triangle of the grid; nothing when
// none can. Samples farther out find no candidates, so leaving them out
// changes no answer and bounds the work of a segment of any length by the
// grid's own extent.
std::optional<std::pair<std::uint64_t, std::uint64_t>> samples_near_grid(const CellGrid& grid, glm::vec3 start,
                                                                          glm::vec3 dir, std::uint64_t n) {
    if (grid.empty()) return std::nullopt;
    const CellRange& e = grid.extent();
    // A sample's square reaches 32 units out; a cell more covers rounding.
    constexpr double margin = 32.0 + cell_size;
    double lo = 0.0, hi = 1.0;
    const auto clip = [&](double from, double delta, double min, double max) {
        if (delta == 0.0) {
            if (from < min || from > max) hi = -1.0;
            return;
        }
        double t0 = (min - from) / delta, t1 = (max - from) / delta;
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
    };
    clip(start.x, dir.x, e.x0 * double{cell_size} - margin, (e.x1 + 1.0) * cell_size + margin);
    clip(start.z, dir.z, e.z0 * double{cell_size} - margin, (e.z1 + 1.0) * cell_size + margin);
    if (!(lo <= hi)) return std::nullopt;
    // In f32, i / n is off by up to about n / 2^23 samples.
    const std::uint64_t slack = 2 + (n >> 20);
    const double first = std::floor(lo * static_cast<double>(n));
    const double last = std::ceil(hi * static_cast<double>(n));
    return std::pair{first > static_cast<double>(slack) ? static_cast<std::uint64_t>(first) - slack : 0,
                     std::min(n, static_cast<std::uint64_t>(last) + slack)};
}

bool is_open(const CollisionWorld& world) {
    return world.point_to_point;
}

// hint - back + k as a path index: clamped to 0 .. n - 1 on an open path,
// taken modulo n on a loop. Unsigned arithmetic that cannot overflow, so any
// hint a caller passes lands where the plain sum would.
std::size_t window_index(bool open, std::size_t n, std::size_t hint, std::size_t back, std::size_t k) {
    if (!open) return (hint % n + (n - back % n) + k % n) % n;
    if (hint < back) {
        const std::size_t deficit = back - hint;
        return k <= deficit ? 0 : std::min(k - deficit, n - 1);
    }
    const std::size_t base = hint - back;
    if (base >= n - 1 || k >= n - 1 - base) return n - 1;
    return base + k;
}

// window_index for k = 0, 1, 2, ... in turn, each step a compare instead
// of the divisions of the general form.
class WindowWalk {
public:
    WindowWalk(bool open, std::size_t n, std::size_t hint, std::size_t back)
        : open_(open), n_(n), index_(window_index(open, n, hint, back, 0)),
          hold_(open && hint < back ? back - hint : 0) {}

    std::size_t index() const { return index_; }
    void next() {
        if (!open_) {
            index_ = index_ + 1 == n_ ? 0 : index_ + 1;
        } else if (hold_ > 0) {
            --hold_;  // still before the start of the open path
        } else if (index_ + 1 < n_) {
            ++index_;
        }
    }

private:
    bool open_;
    std::size_t n_;
    std::size_t index_;
    std::size_t hold_;  // steps that stay on node 0
};

// True when the weight n / d of a floor test surely rounds below -1e-4,
// the edge tolerance, found without dividing: the exact quotient is at most
// the float just below -1e-4 (rounding keeps that order), and a product of
// two floats is exact in double. A d that is not finite never counts.
bool surely_below_edge(float n, float d) {
    // One step further from zero than -1e-4f.
    constexpr double limit = std::bit_cast<float>(std::bit_cast<std::uint32_t>(-1e-4f) + 1);
    const double product = limit * double(d);
    if (d > 0.0f && d <= std::numeric_limits<float>::max()) return double(n) <= product;
    if (d < 0.0f && d >= -std::numeric_limits<float>::max()) return double(n) >= product;
    return false;
}

}  // namespace

std::vector<std::uint32_t> cell_triangles(const CollisionWorld& world, float x, float z, float r) {
    std::vector<std::uint32_t> out;
    for_each_candidate(world, x, z, r, [&](std::uint32_t i) {
        out.push_back(i);
        return true;
    });
    return out;
}

FloorHit floor_below(const CollisionWorld& world, float x, float z, float ceiling) {
    FloorHit best;
    bool found = false;
    // f is the face of standing floor t. Inlined into the cell loop, which
    // runs it for every floor of the cell.
    const auto weigh = [&](const FloorFace& f, const CollisionTri& t) __attribute__((always_inline)) {
        const float d = f.d;
        const float na = (f.bx - x) * (f.cz - z) - (f.cx - x) * (f.bz - z);
        const float nb = (f.cx - x) * (f.az - z) - (f.ax - x) * (f.cz - z);
        // Most triangles of a cell are far from the point: their weights fail
        // before any division is made.
        if (surely_below_edge(na, d) || surely_below_edge(nb, d)) return;
        const float wa = na / d;
        const float wb = nb / d;
        const float wc = 1.0f - wa - wb;
        // Points on an edge or a hair outside count as inside.
        if (wa < -1e-4f || wb < -1e-4f || wc < -1e-4f) return;
        const float h = wa * t.a.y + wb * t.b.y + wc * t.c.y;
        if (h > ceiling) return;
        if (!found || h > best.height + 0.5f) {
            best = FloorHit{h, t.normal, t.tag, t.ground};
            found = true;
        }
    };
    const CellGrid& grid = world.grid;
    if (grid.wide().empty()) {
        // A point lies in exactly one cell, so its list is already ascending
        // and unique; the grid packed its standing floors and left out those
        // of a full cell that lie off the point's tile.
        for (std::uint32_t k : grid.floor_faces(x, z)) {
            const FloorFace& f = grid.face(k);
            weigh(f, world.triangles[f.index]);
        }
    } else {
        for_each_candidate(world, x, z, 0.0f, [&](std::uint32_t i) {
            const CollisionTri& t = world.triangles[i];
            if (standing_floor(t)) weigh({t.a.x, t.a.z, t.b.x, t.b.z, t.c.x, t.c.z, floor_determinant(t), i}, t);
            return true;
        });
    }
    return best;
}

WallHit probe_walls(const CollisionWorld& world, glm::vec3 p, float radius, float height) {
    const float mid = p.y + height / 2.0f;
    const float top = p.y + height;
    WallHit hit;
    for_each_candidate<Lists::walls>(world, p.x, p.z, radius, [&](std::uint32_t i) {
        const CollisionTri& t = world.triangles[i];
        if (t.floor) return true;
        if (std::max({t.a.y, t.b.y, t.c.y}) < mid || std::min({t.a.y, t.b.y, t.c.y}) > top) return true;
        // Each wall pushes the probe centre already moved by the earlier ones.
        const glm::vec3 q{p.x + hit.push.x, mid + hit.push.y, p.z + hit.push.z};
        const glm::vec3 k = closest_point_on_triangle(q, t.a, t.b, t.c);
        if (k.y < mid - 0.5f) return true;
        const float ex = q.x - k.x;
        const float ez = q.z - k.z;
        const float dist = std::sqrt(ex * ex + ez * ez);
        if (!(dist < radius)) return true;
        glm::vec3 dir;
        if (dist > 0.001f) {
            dir = glm::vec3{ex / dist, 0.0f, ez / dist};
        } else {
            // On the wall plane: out along the wall's own horizontal normal.
            dir = try_normalize(glm::vec3{t.normal.x, 0.0f, t.normal.z}).value_or(glm::vec3{0.0f});
            if (glm::dot(dir, glm::vec3{ex, 0.0f, ez}) < 0.0f) dir = -dir;
        }
        hit.push += dir * (radius - dist);
        hit.ground = t.ground;
        return true;
    });
    return hit;
}

bool sweep_floor_segment(const CollisionWorld& world, glm::vec3 start, glm::vec3 end, float level,
                         float lift) {
    // A segment that is not finite has no samples to test.
    if (!std::isfinite(start.x) || !std::isfinite(start.z) || !std::isfinite(end.x) || !std::isfinite(end.z))
        return false;
    const glm::vec3 dir = end - start;
    const float run = std::sqrt(dir.x * dir.x + dir.z * dir.z);
    const std::uint64_t n = std::max<std::uint32_t>(1, base::sat_cast<std::uint32_t>(std::ceil(run / 32.0f)));
    const auto samples = samples_near_grid(world.grid, start, dir, n);
    if (!samples) return false;
    const glm::vec3 origin = start + glm::vec3{0.0f, lift / 2.0f, 0.0f};
    const float floor_level = level + lift;
    bool hit = false;
    for (std::uint64_t i = samples->first; i <= samples->second && !hit; ++i) {
        const float sx = start.x + dir.x * static_cast<float>(i) / static_cast<float>(n);
        const float sz = start.z + dir.z * static_cast<float>(i) / static_cast<float>(n);
        for_each_candidate<Lists::walls>(world, sx, sz, 32.0f, [&](std::uint32_t idx) {
            const CollisionTri& t = world.triangles[idx];
            if (t.floor) return true;
            if (t.a.y <= floor_level || t.b.y <= floor_level || t.c.y <= floor_level) return true;
            const glm::vec3 e1 = t.b - t.a;
            const glm::vec3 e2 = t.c - t.a;
            const glm::vec3 pv = glm::cross(dir, e2);
            const float det = glm::dot(e1, pv);
            if (!(std::fabs(det) >= 1e-5f)) return true;
            const float inv = 1.0f / det;
            const glm::vec3 tv = origin - t.a;
            const float u = glm::dot(tv, pv) * inv;
            if (!(u >= 0.0f)) return true;
            const glm::vec3 qv = glm::cross(tv, e1);
            const float v = glm::dot(dir, qv) * inv;
            if (!(v >= 0.0f) || !(u + v <= 1.0f)) return true;
            const float s = glm::dot(e2, qv) * inv;
            if (s >= 0.0f && s <= 1.0f) hit = true;
            return !hit;
        });
    }
    return hit;
}

std::optional<PathProjection> nearest_path_node(const CollisionWorld& world, glm::vec3 p, std::size_t hint) {
    const std::size_t n = world.nodes.size();
    if (n < 8) return std::nullopt;
    const bool open = is_open(world);
    bool have = false;
    float best = 0.0f;
    std::size_t best_node = 0;
    float best_x = 0.0f, best_z = 0.0f;
    // Segments starting at hint - 3 .. hint + 4.
    WindowWalk walk(open, n, hint, 3);
    for (std::size_t k = 0; k < 8; ++k, walk.next()) {
        const std::size_t o = walk.index();
        const std::size_t e = open ? std::min(o + 1, n - 1) : (o + 1 == n ? 0 : o + 1);
        const glm::vec3 s = world.nodes[o];
        const glm::vec3 f = world.nodes[e];
        const float ex = f.x - s.x;
        const float ez = f.z - s.z;
        const float along = (p.x - s.x) * ex + (p.z - s.z) * ez;
        float t = along / base::fmax_nan(ex * ex + ez * ez, 0.001f);
        t = base::clamp_keep_nan(t, 0.0f, 1.0f);
        const float cx = s.x + t * ex;
        const float cz = s.z + t * ez;
        const float dx = p.x - cx;
        const float dz = p.z - cz;
        const float d2 = dx * dx + dz * dz;
        if (!have || d2 < best) {
            have = true;
            best = d2;
            best_node = o;
            best_x = cx;
            best_z = cz;
        }
    }
    const std::size_t ahead = open ? std::min(best_node + 3, n - 1) : (best_node + 3) % n;
    const glm::vec3 from = world.nodes[best_node];
    const glm::vec3 to = world.nodes[ahead];
    const auto dir = try_normalize(glm::vec3{to.x - from.x, 0.0f, to.z - from.z});
    if (!dir) return std::nullopt;
    return PathProjection{*dir, glm::vec3{best_x, 0.0f, best_z}, best_node};
}

std::size_t nearest_path_point_in_window(const CollisionWorld& world, glm::vec3 p, std::size_t hint,
                                         std::size_t back, std::size_t ahead) {
    return nearest_path_points_in_windows(world, p, hint, back, ahead, back, ahead).outer;
}

NearestInWindows nearest_path_points_in_windows(const CollisionWorld& world, glm::vec3 p, std::size_t hint,
                                                std::size_t back, std::size_t ahead, std::size_t inner_back,
                                                std::size_t inner_ahead) {
    assert(inner_back <= back && inner_ahead <= ahead && "the inner window lies inside the outer one");
    const std::size_t n = world.nodes.size();
    if (n == 0) return {};
    const bool open = is_open(world);
    NearestInWindows result{hint % n, hint % n};
    float best = std::numeric_limits<float>::infinity();
    float best_inner = best;
    const std::size_t last = back + ahead;
    // Both windows walk the same run of nodes: node k of the outer one is
    // node k - (back - inner_back) of the inner one.
    const std::size_t inner_first = back - inner_back;
    const std::size_t inner_last = back + inner_ahead;
    WindowWalk walk(open, n, hint, back);
    // Nodes first..through of the walk; the inner window's too when `inner`.
    auto visit = [&](std::size_t first, std::size_t through, bool inner) {
        for (std::size_t k = first;; ++k, walk.next()) {
            const std::size_t idx = walk.index();
            const glm::vec3 node = world.nodes[idx];
            // Height differences count four times: stacked roads stay apart.
            const float dy = 2.0f * (node.y - p.y);
            const float dx = node.x - p.x;
            const float dz = node.z - p.z;
            const float d2 = dy * dy + dx * dx + dz * dz;
            if (d2 < best) {
                best = d2;
                result.outer = idx;
            }
            if (inner && d2 < best_inner) {
                best_inner = d2;
                result.inner = idx;
            }
            if (k == through) break;
        }
        walk.next();
    };
    if (inner_first > 0) visit(0, inner_first - 1, false);
    visit(inner_first, inner_last, true);
    if (inner_last < last) visit(inner_last + 1, last, false);
    return result;
}

std::size_t clamp_path_index(const CollisionWorld& world, std::size_t index) {
    const std::size_t n = std::max<std::size_t>(world.nodes.size(), 1);
    if (index < n) return index;  // the usual case, without a division
    return is_open(world) ? n - 1 : index % n;
}

std::size_t wrap_path_index(const CollisionWorld& world, std::int64_t index, std::int64_t offset) {
    const std::int64_t n = static_cast<std::int64_t>(std::max<std::size_t>(world.nodes.size(), 1));
    if (!is_open(world)) return static_cast<std::size_t>(base::rem_euclid(base::rem_euclid(index, n) + base::rem_euclid(offset, n), n));
    constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    // The sum saturates: an open path clamps it to its ends anyway.
    std::int64_t j;
    if (offset > 0 && index > hi - offset) j = hi;
    else if (offset < 0 && index < lo - offset) j = lo;
    else j = index + offset;
    return j < 0 ? 0 : static_cast<std::size_t>(std::min(j, n - 1));
}

float fall_out_height(const CollisionWorld& world, glm::vec3 position, std::uint16_t tag) {
    return world.fall_out(position, tag);
}

std::vector<glm::vec3> drop_onto_floor(const CollisionWorld& world, std::span<const glm::vec3> points) {
    std::vector<glm::vec3> out(points.begin(), points.end());
    for (glm::vec3& p : out) {
        const FloorHit hit = floor_below(world, p.x, p.z, p.y + 10.0f);
        if (hit.found()) p.y = hit.height;
    }
    return out;
}

float closed_path_length(std::span<const glm::vec3> nodes) {
    float length = 0.0f;
    for (std::size_t k = 0; k < nodes.size(); ++k) length += glm::distance(nodes[k], nodes[(k + 1) % nodes.size()]);
    return length;
}

}  // namespace dunevar::world
