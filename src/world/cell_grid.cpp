#include "world/cell_grid.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <optional>

#include "base/arith.hpp"
#include "base/parallel.hpp"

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

// Cell numbers of a gridded triangle lie within +-16384 (max_grid_coordinate
// over 64), so a cell fits one 32-bit key, which orders cells by x, then z.
constexpr std::int32_t key_bias = 16384;

std::uint32_t cell_key(std::int32_t x, std::int32_t z) {
    return static_cast<std::uint32_t>(x + key_bias) << 16 | static_cast<std::uint32_t>(z + key_bias);
}

std::int32_t key_x(std::uint32_t key) { return static_cast<std::int32_t>(key >> 16) - key_bias; }
std::int32_t key_z(std::uint32_t key) { return static_cast<std::int32_t>(key & 0xFFFFu) - key_bias; }

// The build sorts its (cell, triangle) entries in buckets by the top bits of
// the table's own hash, so the cells of one bucket land in one stretch of
// the table and are entered there in turn.
constexpr unsigned bucket_bits = 10;
constexpr std::size_t bucket_count = std::size_t{1} << bucket_bits;

std::size_t bucket_of(std::int32_t x, std::int32_t z) {
    return static_cast<std::size_t>(hash_cell(x, z) >> (64 - bucket_bits));
}

// Triangles per piece of the build's parallel passes.
constexpr std::size_t build_block = 16384;

// What the build keeps of each triangle between its passes.
enum Kind : std::uint8_t { kind_none = 0, kind_listed = 1, kind_standing = 2, kind_wall = 4 };

constexpr int tiles_across = CellGrid::floor_tiles;
constexpr std::size_t tile_count = std::size_t{tiles_across} * tiles_across;
constexpr double tile_size = double{cell_size} / tiles_across;

// A face is left out of a tile only where, at every point of the tile, one
// of its exact weights lies below -tile_tolerance, ten times the floor
// query's edge tolerance, and only when the query's float weights there are
// provably within half of that of the exact ones: it would drop the face
// anyway.
constexpr double tile_tolerance = 1e-3;
// A point a hair outside its cell (a tiny value rounding to the cell's edge)
// still lies in a tile.
constexpr double tile_margin = 1.0 / 64.0;
constexpr double unit_roundoff = 0x1p-24;

int tile_of(float v, std::int32_t cell) {
    // Exact in double for every coordinate a listed cell can hold.
    const double local = (double{v} - static_cast<double>(cell) * cell_size) / tile_size;
    return std::clamp(static_cast<int>(std::floor(local)), 0, tiles_across - 1);
}

// Bit t set: face f can hold a point of tile t (x + tiles_across * z) of the
// cell (cell_x, cell_z).
std::uint32_t tiles_reached(const FloorFace& f, std::int32_t cell_x, std::int32_t cell_z) {
    constexpr std::uint32_t all = (std::uint32_t{1} << tile_count) - 1;
    // Corners from the cell's own corner less the margin (exact in double),
    // so the cell spans [0, span] on both axes.
    constexpr double span = double{cell_size} + 2 * tile_margin;
    const double x_low = static_cast<double>(cell_x) * cell_size - tile_margin;
    const double z_low = static_cast<double>(cell_z) * cell_size - tile_margin;
    const double ax = f.ax - x_low, az = f.az - z_low, bx = f.bx - x_low, bz = f.bz - z_low;
    const double cx = f.cx - x_low, cz = f.cz - z_low;
    const double p1 = (bx - ax) * (cz - az), p2 = (cx - ax) * (bz - az);
    const double det = p1 - p2;
    // The farthest a point of the cell lies from a corner, on either axis,
    // bounds the products the query's weights are made of.
    double reach = 0.0;
    for (const double v : {ax, bx, cx, az, bz, cz}) reach = std::max({reach, std::fabs(v), std::fabs(v - span)});
    // Rounding bounds of the float numerators and determinant (twice the
    // textbook ones), and from them of the float weights.
    const double numerator_error = 16.0 * unit_roundoff * reach * reach;
    const double det_error = 8.0 * unit_roundoff * (std::fabs(p1) + std::fabs(p2));
    const double size = std::fabs(det);
    if (!(size > 4.0 * det_error)) return all;
    const double weight_bound = 2.0 * reach * reach / size + 1.0;
    const double error_ab =
        (numerator_error + weight_bound * det_error) / (size - det_error) + 2.0 * unit_roundoff * weight_bound;
    const double error_c = 2.0 * error_ab + 4.0 * unit_roundoff * (1.0 + 2.0 * weight_bound);
    if (!(error_c <= tile_tolerance / 2.0)) return all;

    // Off the bounds by more than this on an axis, some weight is below
    // -tile_tolerance: the weights sum to one. Only the tiles within reach.
    const double min_x = std::min({ax, bx, cx}), max_x = std::max({ax, bx, cx});
    const double min_z = std::min({az, bz, cz}), max_z = std::max({az, bz, cz});
    const double slack_x = 2.0 * tile_tolerance * (max_x - min_x) + 1e-6;
    const double slack_z = 2.0 * tile_tolerance * (max_z - min_z) + 1e-6;
    const auto first_tile = [](double low) {
        // Tile t spans [t * tile_size, t * tile_size + tile_size + 2 * tile_margin].
        return std::clamp(static_cast<int>(std::ceil((low - tile_size - 2 * tile_margin) / tile_size)), 0, tiles_across);
    };
    const auto last_tile = [](double high) {
        return std::clamp(static_cast<int>(std::floor(high / tile_size)), -1, tiles_across - 1);
    };
    const int tx0 = first_tile(min_x - slack_x), tx1 = last_tile(max_x + slack_x);
    const int tz0 = first_tile(min_z - slack_z), tz1 = last_tile(max_z + slack_z);
    if (tx0 > tx1 || tz0 > tz1) return 0;
    // Each weight's numerator, sign-corrected, is affine in the point,
    // g0 + gx x + gz z: its largest over a tile is at a corner.
    const double sign = det > 0.0 ? 1.0 : -1.0;
    struct Affine {
        double g0, gx, gz;
    };
    const Affine edges[] = {
        {sign * (bx * cz - cx * bz), sign * (bz - cz), sign * (cx - bx)},
        {sign * (cx * az - ax * cz), sign * (cz - az), sign * (ax - cx)},
        {sign * (ax * bz - bx * az), sign * (az - bz), sign * (bx - ax)},
    };
    const double limit = -tile_tolerance * size;
    std::uint32_t reached = 0;
    for (int tz = tz0; tz <= tz1; ++tz) {
        const double z0 = tz * tile_size, z1 = z0 + tile_size + 2 * tile_margin;
        for (int tx = tx0; tx <= tx1; ++tx) {
            const double x0 = tx * tile_size, x1 = x0 + tile_size + 2 * tile_margin;
            bool off = false;
            for (const Affine& e : edges) {
                off = off || e.g0 + std::max(e.gx * x0, e.gx * x1) + std::max(e.gz * z0, e.gz * z1) < limit;
            }
            if (!off) reached |= std::uint32_t{1} << (tz * tiles_across + tx);
        }
    }
    return reached;
}

// Appends the tile lists of a cell whose faces are `faces` to `out`: the
// offsets, then each tile's faces in the cell's order.
void append_tiles(std::span<const std::uint32_t> faces, std::span<const FloorFace> all, std::int32_t cell_x,
                  std::int32_t cell_z, std::vector<std::uint32_t>& out) {
    std::vector<std::uint32_t> reached(faces.size());
    std::array<std::uint32_t, tile_count + 1> offsets{};
    for (std::size_t k = 0; k < faces.size(); ++k) {
        reached[k] = tiles_reached(all[faces[k]], cell_x, cell_z);
        for (std::uint32_t bits = reached[k]; bits != 0; bits &= bits - 1) ++offsets[std::countr_zero(bits) + 1];
    }
    for (std::size_t t = 0; t < tile_count; ++t) offsets[t + 1] += offsets[t];
    const std::size_t base = out.size() + offsets.size();
    out.insert(out.end(), offsets.begin(), offsets.end());
    out.resize(base + offsets.back());
    std::array<std::size_t, tile_count> at;
    for (std::size_t t = 0; t < tile_count; ++t) at[t] = base + offsets[t];
    for (std::size_t k = 0; k < faces.size(); ++k) {
        for (std::uint32_t bits = reached[k]; bits != 0; bits &= bits - 1) out[at[std::countr_zero(bits)]++] = faces[k];
    }
}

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
    const std::size_t n = triangles.size();
    const std::size_t blocks = (n + build_block - 1) / build_block;

    // 1. Each triangle's kind, and per block its entries in every bucket,
    //    its standing floors, walls and the cells it covers.
    struct Block {
        std::size_t faces = 0;
        std::size_t walls = 0;
        CellRange extent;
        std::vector<WideTriangle> wide;
    };
    std::vector<Block> per_block(blocks);
    std::vector<std::uint8_t> kinds(n);
    std::vector<std::uint32_t> counts(blocks * bucket_count);  // [bucket][block]
    base::parallel_for(blocks, [&](std::size_t b) {
        Block& out = per_block[b];
        const auto cover = [&](const CellRange& r) {
            out.extent = out.extent.empty()
                             ? r
                             : CellRange{std::min(out.extent.x0, r.x0), std::max(out.extent.x1, r.x1),
                                         std::min(out.extent.z0, r.z0), std::max(out.extent.z1, r.z1)};
        };
        for (std::size_t i = b * build_block; i < std::min(n, (b + 1) * build_block); ++i) {
            const CollisionTri& t = triangles[i];
            const auto range = cells_touched(t);
            if (!range) continue;
            cover(*range);
            const bool wall = !t.floor;
            if (wall) ++out.walls;
            if (!listed(*range)) {
                out.wide.push_back({*range, static_cast<std::uint32_t>(i), t.floor});
                continue;
            }
            const bool standing = standing_floor(t);
            if (standing) ++out.faces;
            kinds[i] = static_cast<std::uint8_t>(kind_listed | (standing ? kind_standing : 0) | (wall ? kind_wall : 0));
            for_each_cell(*range, [&](std::int32_t x, std::int32_t z) { ++counts[bucket_of(x, z) * blocks + b]; });
        }
    });

    // 2. Where each block's entries of each bucket go, bucket after bucket;
    //    the faces in triangle order.
    std::vector<std::size_t> at(blocks * bucket_count + 1, 0);
    for (std::size_t k = 0; k < blocks * bucket_count; ++k) at[k + 1] = at[k] + counts[k];
    const std::size_t total = at.back();
    assert(total <= std::numeric_limits<std::uint32_t>::max() && "grid entries beyond u32");
    std::vector<std::size_t> first_face(blocks + 1, 0);
    for (std::size_t b = 0; b < blocks; ++b) {
        const Block& blk = per_block[b];
        first_face[b + 1] = first_face[b] + blk.faces;
        g.walls_ += blk.walls;
        g.wide_.insert(g.wide_.end(), blk.wide.begin(), blk.wide.end());
        if (!blk.extent.empty()) g.cover(blk.extent);
    }
    g.faces_.resize(first_face.back());
    // Face number of each standing floor, for the split lists.
    std::vector<std::uint32_t> face_of(n);

    // 3. The entries, (cell key, triangle) in one word, each block writing
    //    its own places: every bucket holds its entries in triangle order.
    std::vector<std::uint64_t> entries(total);
    base::parallel_for(blocks, [&](std::size_t b) {
        std::size_t face = first_face[b];
        std::vector<std::size_t> next(bucket_count);
        for (std::size_t k = 0; k < bucket_count; ++k) next[k] = at[k * blocks + b];
        for (std::size_t i = b * build_block; i < std::min(n, (b + 1) * build_block); ++i) {
            if (!(kinds[i] & kind_listed)) continue;
            const CollisionTri& t = triangles[i];
            if (kinds[i] & kind_standing) {
                face_of[i] = static_cast<std::uint32_t>(face);
                g.faces_[face++] = {t.a.x, t.a.z, t.b.x, t.b.z, t.c.x, t.c.z, floor_determinant(t),
                                    static_cast<std::uint32_t>(i)};
            }
            for_each_cell(*cells_touched(t), [&](std::int32_t x, std::int32_t z) {
                entries[next[bucket_of(x, z)]++] = std::uint64_t{cell_key(x, z)} << 32 | i;
            });
        }
    });

    // 4. Each bucket sorted by cell, then triangle, and cut into its cells'
    //    runs: the lists, ascending, and the split lists beside them.
    struct Run {
        std::uint32_t key = 0;
        std::uint32_t begin = 0, count = 0, faces = 0, walls = 0;
        std::uint32_t tiles = no_tiles;  // in the bucket's own tile lists
    };
    std::vector<std::vector<Run>> runs(bucket_count);
    std::vector<std::vector<std::uint32_t>> bucket_tiles(bucket_count);
    g.indices_.resize(total);
    g.split_.resize(total);
    const auto cut_bucket = [&](std::size_t k) {
        const std::size_t begin = at[k * blocks], end = at[(k + 1) * blocks];
        std::sort(entries.begin() + static_cast<std::ptrdiff_t>(begin), entries.begin() + static_cast<std::ptrdiff_t>(end));
        std::vector<Run>& out = runs[k];
        for (std::size_t e = begin; e < end;) {
            const auto key = static_cast<std::uint32_t>(entries[e] >> 32);
            Run r{key, static_cast<std::uint32_t>(e), 0, 0, 0};
            std::size_t stop = e;
            while (stop < end && static_cast<std::uint32_t>(entries[stop] >> 32) == key) {
                const auto i = static_cast<std::uint32_t>(entries[stop]);
                g.indices_[stop++] = i;
                if (kinds[i] & kind_standing) ++r.faces;
                if (kinds[i] & kind_wall) ++r.walls;
            }
            r.count = static_cast<std::uint32_t>(stop - e);
            std::size_t face_at = e, wall_at = e + r.faces;
            for (std::size_t j = e; j < stop; ++j) {
                const std::uint32_t i = g.indices_[j];
                if (kinds[i] & kind_standing) g.split_[face_at++] = face_of[i];
                if (kinds[i] & kind_wall) g.split_[wall_at++] = i;
            }
            if (r.faces >= tiled_faces) {
                r.tiles = static_cast<std::uint32_t>(bucket_tiles[k].size());
                append_tiles(std::span<const std::uint32_t>(g.split_).subspan(e, r.faces), g.faces_, key_x(key),
                             key_z(key), bucket_tiles[k]);
            }
            out.push_back(r);
            e = stop;
        }
    };
    // A small grid is cut faster than its pieces are handed out.
    if (total < 65536) {
        for (std::size_t k = 0; k < bucket_count; ++k) cut_bucket(k);
    } else {
        base::parallel_for(bucket_count, cut_bucket);
    }
    entries = {};
    std::vector<std::size_t> tiles_at(bucket_count + 1, 0);
    for (std::size_t k = 0; k < bucket_count; ++k) tiles_at[k + 1] = tiles_at[k] + bucket_tiles[k].size();
    assert(tiles_at.back() < no_tiles && "tile lists beyond u32");
    g.tiles_.resize(tiles_at.back());
    for (std::size_t k = 0; k < bucket_count; ++k) {
        std::copy(bucket_tiles[k].begin(), bucket_tiles[k].end(), g.tiles_.begin() + static_cast<std::ptrdiff_t>(tiles_at[k]));
        bucket_tiles[k] = {};
    }

    // 5. The table, as small as at most half full allows, its cells entered
    //    bucket by bucket: each bucket fills its own stretch of slots.
    for (const std::vector<Run>& r : runs) g.used_ += r.size();
    std::size_t size = 64;
    while (size / 2 < g.used_ + 1) size *= 2;
    g.slots_.assign(size, Slot{});
    g.shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
    const std::size_t mask = size - 1;
    for (std::size_t k = 0; k < bucket_count; ++k) {
        for (const Run& r : runs[k]) {
            const std::int32_t x = key_x(r.key), z = key_z(r.key);
            std::size_t i = hash_cell(x, z) >> g.shift_;
            while (g.slots_[i].count != 0) i = (i + 1) & mask;
            const std::uint32_t tiles = r.tiles == no_tiles ? no_tiles : static_cast<std::uint32_t>(tiles_at[k] + r.tiles);
            g.slots_[i] = Slot{x, z, r.begin, r.count, r.faces, r.walls, tiles};
        }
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

std::span<const std::uint32_t> CellGrid::floor_faces(float x, float z) const {
    const std::int32_t cell_x = cell_of(x), cell_z = cell_of(z);
    const std::size_t i = find(cell_x, cell_z);
    if (i == npos) return {};
    const Slot& s = slots_[i];
    if (s.tiles == no_tiles || !std::isfinite(x) || !std::isfinite(z))
        return std::span<const std::uint32_t>(split_).subspan(s.begin, s.faces);
    const std::size_t t = static_cast<std::size_t>(tile_of(z, cell_z) * tiles_across + tile_of(x, cell_x));
    const std::uint32_t* offsets = tiles_.data() + s.tiles;
    return std::span<const std::uint32_t>(tiles_).subspan(s.tiles + tile_count + 1 + offsets[t],
                                                          offsets[t + 1] - offsets[t]);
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
