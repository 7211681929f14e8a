#include "game/scenery/sky_textures.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "base/arith.hpp"
#include "base/parallel.hpp"
#include "game/scenery/sky_math.hpp"

namespace dunevar::game::sky {
namespace noise {

float lattice_hash(std::int32_t ix, std::int32_t iy, std::uint32_t seed) {
    std::uint32_t h = (static_cast<std::uint32_t>(ix) * 0x8DA6B343u) ^ (static_cast<std::uint32_t>(iy) * 0xD8163841u) ^
                      (seed * 0xCB1AB31Fu);
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    const std::uint32_t v = (h >> 15) ^ (h & 0xFFFFFFu);
    return static_cast<float>(v) / 16777215.0f;
}

namespace {

// Where a coordinate falls on the lattice and how far into its cell,
// already smoothed: the part of value_noise that one axis decides.
struct AxisCell {
    std::int32_t index;
    float blend;
};

AxisCell axis_cell(float x) {
    const std::int32_t i = base::sat_cast<std::int32_t>(std::floor(x));
    const float t = x - static_cast<float>(i);
    return {i, (3.0f - (t + t)) * (t * t)};
}

// The bilinear blend of the four corner values, in value_noise's order.
float blend_corners(float a, float b, float c, float d, float sx, float sy) {
    return ((((a - b) - c) + d) * sx) * sy + ((((b - a) * sx) + a) + ((c - a) * sy));
}

}  // namespace

float value_noise(float x, float y, std::int32_t period, std::uint32_t seed) {
    const AxisCell cx = axis_cell(x);
    const AxisCell cy = axis_cell(y);
    // Only x wraps: the pictures run once round the sky horizontally.
    const std::int32_t x0 = base::rem_euclid(cx.index, period);
    const std::int32_t x1 = base::rem_euclid(base::wrapping_add(cx.index, 1), period);
    const std::int32_t iy1 = base::wrapping_add(cy.index, 1);
    return blend_corners(lattice_hash(x0, cy.index, seed), lattice_hash(x1, cy.index, seed),
                         lattice_hash(x0, iy1, seed), lattice_hash(x1, iy1, seed), cx.blend, cy.blend);
}

float fbm(float x, float y, std::int32_t period, std::uint32_t seed, int octaves, std::uint32_t step) {
    float total = 0.0f;
    float norm = 0.0f;
    float amp = 0.5f;
    float f = 1.0f;
    for (int k = 0; k < octaves; ++k) {
        const float n = value_noise(x * f, y * f, base::wrapping_mul(period, std::int32_t{1} << k),
                                    seed + step * static_cast<std::uint32_t>(k));
        norm = norm + amp;
        total = total + (n * amp);
        amp = amp * 0.5f;
        f = f + f;
    }
    return total / norm;
}

namespace {

std::uint8_t encode_exactly(float v) {
    const float p = pow_f32(std::clamp(v, 0.0f, 1.0f), 0.45454544f);
    return base::sat_cast<std::uint8_t>(p * 255.0f);
}

// The encoding rises with its input, so it is fixed by the 255 inputs at
// which it steps up: first[b] is the smallest float in 0..1 that encodes to
// b or more, found once by bisection over the float bit patterns with the
// same pow as the formula, so the answers are the formula's. A table over
// the top bits of the input then names the byte at the start of each slice
// of inputs and the one step, if any, inside it: slices of 2^16 patterns
// span under 0.8 % of their value, across which the curve climbs by less
// than one byte step.
class SrgbSteps {
public:
    SrgbSteps() {
        first_[0] = 0.0f;
        for (std::size_t b = 1; b < 256; ++b) {
            std::uint32_t lo = 0, hi = std::bit_cast<std::uint32_t>(1.0f);  // 1 encodes to 255
            while (lo < hi) {
                const std::uint32_t mid = lo + (hi - lo) / 2;
                if (encode_exactly(std::bit_cast<float>(mid)) >= b) {
                    hi = mid;
                } else {
                    lo = mid + 1;
                }
            }
            first_[b] = std::bit_cast<float>(lo);
        }
        slices_.resize(std::bit_cast<std::uint32_t>(1.0f) >> slice_bits);
        std::size_t below = 0;  // steps at or below the slice's first input
        for (std::uint32_t k = 0; k < slices_.size(); ++k) {
            const float start = std::bit_cast<float>(k << slice_bits);
            const float end = std::bit_cast<float>((k + 1) << slice_bits);
            while (below < 255 && first_[below + 1] <= start) ++below;
            std::size_t inside = 0;
            while (below + inside < 255 && first_[below + inside + 1] < end) ++inside;
            Slice& s = slices_[k];
            s.below = static_cast<std::uint8_t>(below);
            s.step = inside == 1 ? first_[below + 1] : std::numeric_limits<float>::infinity();
            s.search = inside > 1;
        }
    }

    std::uint8_t operator()(float v) const {
        if (!(v > 0.0f)) return 0;  // NaN too, as the formula gives
        if (v >= 1.0f) return 255;
        const Slice& s = slices_[std::bit_cast<std::uint32_t>(v) >> slice_bits];
        if (!s.search) return static_cast<std::uint8_t>(s.below + (v >= s.step ? 1 : 0));
        std::size_t at = 0;
        for (std::size_t half = 128; half > 0; half /= 2) {
            if (v >= first_[at + half]) at += half;
        }
        return static_cast<std::uint8_t>(at);
    }

private:
    static constexpr int slice_bits = 16;
    struct Slice {
        float step;          // the input of the one step inside, or infinity
        std::uint8_t below;  // the byte at the slice's first input
        bool search;         // more than one step inside: search them all
    };
    std::array<float, 256> first_{};
    std::vector<Slice> slices_;
};

const SrgbSteps& srgb_steps() {
    static const SrgbSteps steps;
    return steps;
}

}  // namespace

std::uint8_t encode_srgb_byte(float v) { return srgb_steps()(v); }

}  // namespace noise
namespace {

using noise::encode_srgb_byte;
using noise::lattice_hash;
using noise::value_noise;

// A channel value as a byte without the gamma curve (alphas).
std::uint8_t byte_of(float v) { return base::sat_cast<std::uint8_t>(v); }

void put(std::uint8_t* out, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

engine::Image picture(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes) {
    return engine::Image::from_rgba8(width, height, std::move(bytes), engine::TextureFormat::Rgba8UnormSrgb,
                                     engine::RenderAssetUsage::RenderWorld);
}

// Fills a w x h picture; `row(r, out)` writes the 4 x w bytes of row r. Rows
// are independent, so a large picture is shared out over the cores in small
// bands; a small one is not worth starting threads for.
template <typename Row>
engine::Image generate_rows(std::uint32_t width, std::uint32_t height, Row&& row) {
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * 4);
    const auto rows = [&](std::uint32_t first, std::uint32_t end) {
        for (std::uint32_t r = first; r < end; ++r) row(r, bytes.data() + std::size_t{r} * width * 4);
    };
    constexpr std::uint32_t band = 4;
    if (std::size_t{width} * height < 65536) {
        rows(0, height);
    } else {
        base::parallel_for((height + band - 1) / band, [&](std::size_t b) {
            const std::uint32_t first = static_cast<std::uint32_t>(b) * band;
            rows(first, std::min(first + band, height));
        });
    }
    return picture(width, height, std::move(bytes));
}

// Fills a w x h picture in pixel order; `pixel(column, row, out)` writes 4 bytes.
template <typename F>
engine::Image generate(std::uint32_t width, std::uint32_t height, F&& pixel) {
    return generate_rows(width, height, [&](std::uint32_t r, std::uint8_t* out) {
        for (std::uint32_t c = 0; c < width; ++c, out += 4) pixel(c, r, out);
    });
}

// Four floats worked on together. Each lane gets exactly the IEEE
// operations a scalar would (the build never fuses a multiply and an add),
// so results match the one-texel-at-a-time formulas bit for bit.
using Lanes = float __attribute__((vector_size(16)));
constexpr std::size_t lane_count = sizeof(Lanes) / sizeof(float);

Lanes load_lanes(const float* at) {
    Lanes v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

void store_lanes(float* at, Lanes v) { std::memcpy(at, &v, sizeof v); }

// A fractal sum whose x coordinate depends only on a picture's column and
// whose y coordinate only on its row, evaluated a row at a time at a
// fraction of the cost of calling fbm for each texel and with the same
// result bit for bit: the lattice values of every lattice row the picture
// reaches are hashed once, each column's cells and blends per octave are
// found once, and a row then only blends looked-up corners, four texels at
// a time.
template <int Octaves>
class SeparableFbm {
public:
    // The cell and blend of each of a set of columns, per octave.
    struct Columns {
        std::array<std::vector<std::int32_t>, Octaves> x0, x1;
        std::array<std::vector<float>, Octaves> sx;
    };
    // One row's lattice rows and blend in each octave.
    struct Row {
        std::array<const float*, Octaves> lo, hi;
        std::array<float, Octaves> sy;
    };

    // `ys` are every y coordinate the sum will be asked about.
    SeparableFbm(std::int32_t period, std::uint32_t seed, std::uint32_t step, std::span<const float> ys) {
        const auto [lowest, highest] = std::minmax_element(ys.begin(), ys.end());
        float f = 1.0f;
        float amp = 0.5f;
        norm_ = 0.0f;
        std::size_t lines = 0;
        for (int k = 0; k < Octaves; ++k) {
            Octave& o = octaves_[k];
            o.period = base::wrapping_mul(period, std::int32_t{1} << k);
            o.seed = seed + step * static_cast<std::uint32_t>(k);
            o.scale = f;
            norm_ = norm_ + amp;
            amp = amp * 0.5f;
            f = f + f;
            o.first_row = noise::axis_cell(*lowest * o.scale).index;
            o.rows = noise::axis_cell(*highest * o.scale).index - o.first_row + 2;  // each cell's upper row too
            o.offset = lines;
            lines += static_cast<std::size_t>(o.rows) * static_cast<std::size_t>(o.period);
        }
        // Written before read, so left uninitialised; each band of lattice
        // rows is hashed (and its pages first touched) by whichever core
        // takes it.
        values_ = std::make_unique_for_overwrite<float[]>(lines);
        std::vector<std::pair<int, std::int32_t>> rows;
        for (int k = 0; k < Octaves; ++k) {
            for (std::int32_t j = 0; j < octaves_[k].rows; ++j) rows.emplace_back(k, j);
        }
        constexpr std::size_t band = 16;
        base::parallel_for((rows.size() + band - 1) / band, [&](std::size_t b) {
            for (std::size_t i = b * band; i < std::min(rows.size(), b * band + band); ++i) {
                const auto [k, j] = rows[i];
                const Octave& o = octaves_[k];
                float* out =
                    values_.get() + o.offset + static_cast<std::size_t>(j) * static_cast<std::size_t>(o.period);
                const std::int32_t iy = o.first_row + j;
                for (std::int32_t x = 0; x < o.period; ++x) out[x] = lattice_hash(x, iy, o.seed);
            }
        });
    }

    Columns columns(std::span<const float> xs) const {
        Columns c;
        for (int k = 0; k < Octaves; ++k) {
            const Octave& o = octaves_[k];
            c.x0[k].resize(xs.size());
            c.x1[k].resize(xs.size());
            c.sx[k].resize(xs.size());
            for (std::size_t i = 0; i < xs.size(); ++i) {
                const noise::AxisCell cell = noise::axis_cell(xs[i] * o.scale);
                c.x0[k][i] = base::rem_euclid(cell.index, o.period);
                c.x1[k][i] = base::rem_euclid(base::wrapping_add(cell.index, 1), o.period);
                c.sx[k][i] = cell.blend;
            }
        }
        return c;
    }

    Row row(float y) const {
        Row r;
        for (int k = 0; k < Octaves; ++k) {
            const Octave& o = octaves_[k];
            const noise::AxisCell cell = noise::axis_cell(y * o.scale);
            const std::size_t line = static_cast<std::size_t>(cell.index - o.first_row);
            r.lo[k] = values_.get() + o.offset + line * static_cast<std::size_t>(o.period);
            r.hi[k] = r.lo[k] + o.period;
            r.sy[k] = cell.blend;
        }
        return r;
    }

    // The sum at `row` for columns 0 .. count - 1 of `columns`, into out.
    void sum(const Columns& columns, const Row& row, std::size_t count, float* out) const {
        sum_at(
            columns, row, count, [](std::size_t i) { return i; }, out);
    }
    // The same for the listed columns only; out[i] is that of column which[i].
    void sum(const Columns& columns, const Row& row, std::span<const std::uint32_t> which, float* out) const {
        sum_at(
            columns, row, which.size(), [which](std::size_t i) { return std::size_t{which[i]}; }, out);
    }

private:
    template <typename Column>
    void sum_at(const Columns& columns, const Row& row, std::size_t count, Column&& column, float* out) const {
        // A block of texels at a time: gather its corners, then blend them
        // lane-wise, octave after octave in fbm's order.
        constexpr std::size_t block = 64;
        alignas(16) float a[block], b[block], c[block], d[block], sx[block], total[block];
        for (std::size_t first = 0; first < count; first += block) {
            const std::size_t n = std::min(block, count - first);
            const std::size_t padded = (n + lane_count - 1) / lane_count * lane_count;
            std::fill(total, total + padded, 0.0f);
            float amp = 0.5f;
            for (int k = 0; k < Octaves; ++k) {
                const float* lo = row.lo[k];
                const float* hi = row.hi[k];
                const std::int32_t* x0 = columns.x0[k].data();
                const std::int32_t* x1 = columns.x1[k].data();
                const float* blend = columns.sx[k].data();
                for (std::size_t i = 0; i < n; ++i) {
                    const std::size_t col = column(first + i);
                    a[i] = lo[x0[col]];
                    b[i] = lo[x1[col]];
                    c[i] = hi[x0[col]];
                    d[i] = hi[x1[col]];
                    sx[i] = blend[col];
                }
                for (std::size_t i = n; i < padded; ++i) a[i] = b[i] = c[i] = d[i] = sx[i] = 0.0f;
                const float sy = row.sy[k];
                for (std::size_t i = 0; i < padded; i += lane_count) {
                    const Lanes la = load_lanes(a + i), lb = load_lanes(b + i);
                    const Lanes lc = load_lanes(c + i), ld = load_lanes(d + i);
                    const Lanes ls = load_lanes(sx + i);
                    // value_noise's blend, then fbm's weighted add.
                    const Lanes noise =
                        ((((la - lb) - lc) + ld) * ls) * sy + ((((lb - la) * ls) + la) + ((lc - la) * sy));
                    store_lanes(total + i, load_lanes(total + i) + (noise * amp));
                }
                amp = amp * 0.5f;
            }
            for (std::size_t i = 0; i < n; ++i) out[first + i] = total[i] / norm_;
        }
    }

    struct Octave {
        std::int32_t period = 1;
        std::uint32_t seed = 0;
        float scale = 1.0f;
        std::int32_t first_row = 0;  // the lattice row at `offset`
        std::int32_t rows = 0;
        std::size_t offset = 0;  // into values_, rows x period values
    };
    std::array<Octave, Octaves> octaves_;
    std::unique_ptr<float[]> values_;
    float norm_ = 1.0f;
};

// The space-sky pictures sum five octaves, the clouds six; each with its own
// seed step between octaves.
using Fbm5 = SeparableFbm<5>;
using Fbm6 = SeparableFbm<6>;
constexpr std::uint32_t fbm5_step = 97;
constexpr std::uint32_t fbm6_step = 131;

// The coordinates of a picture's columns or rows: f(index) for each index.
template <typename F>
std::vector<float> coordinates(std::uint32_t count, F&& f) {
    std::vector<float> out(count);
    for (std::uint32_t i = 0; i < count; ++i) out[i] = f(i);
    return out;
}

}  // namespace

engine::Image make_glow_texture(float exponent) {
    return generate(64, 64, [exponent](std::uint32_t c, std::uint32_t r, std::uint8_t* out) {
        const float tx = (static_cast<float>(c) + 0.5f) * 0.015625f;
        const float ty = (static_cast<float>(r) + 0.5f) * 0.015625f;
        const float x = (tx + tx) + -1.0f;
        const float y = (ty + ty) + -1.0f;
        const float d = std::sqrt((x * x) + (y * y));
        const float a = std::clamp(1.0f - d, 0.0f, 1.0f);
        put(out, 255, 255, 255, byte_of(pow_f32(a, exponent) * 255.0f));
    });
}

engine::Image make_ring_texture(std::uint32_t seed, const glm::vec3& colour) {
    // One row computed, the others copied: the band does not vary across it.
    std::array<std::uint8_t, 256 * 4> row{};
    for (std::uint32_t c = 0; c < 256; ++c) {
        const float u = static_cast<float>(c) * 0.00390625f;
        const float x = u * 60.0f;
        const float n = value_noise(x, 0.5f, 1000, seed);
        const float fade = std::min((1.0f - u) * 6.0f, 1.0f) * std::min(u * 6.0f, 1.0f);
        const float m = (n * 0.3f) + 0.7f;
        put(&row[c * 4], encode_srgb_byte(m * colour.r), encode_srgb_byte(m * colour.g), encode_srgb_byte(m * colour.b),
            byte_of((fade * ((n * 0.75f) + 0.25f)) * 255.0f));
    }
    std::vector<std::uint8_t> bytes(256 * 4 * 4);
    for (std::size_t r = 0; r < 4; ++r) std::copy(row.begin(), row.end(), bytes.begin() + r * row.size());
    return picture(256, 4, std::move(bytes));
}

engine::Image make_planet_texture(std::uint32_t seed, const glm::vec3& a, const glm::vec3& b, bool banded) {
    constexpr std::uint32_t width = 512, height = 256;
    const std::vector<float> xs =
        coordinates(width, [](std::uint32_t c) { return (static_cast<float>(c) * 0.001953125f) * 6.0f; });
    const std::vector<float> ys =
        coordinates(height, [](std::uint32_t r) { return (static_cast<float>(r) * 0.00390625f) * 3.0f; });
    // Two sums, each over the picture's coordinates scaled per axis.
    struct Sum {
        float (*x)(float);
        float (*y)(float);
        std::int32_t period;
        std::uint32_t seed;
    };
    const auto picture_of = [&](const Sum& first, const Sum& second, auto&& mix) {
        const auto scaled = [](const std::vector<float>& v, float (*f)(float)) {
            std::vector<float> out(v.size());
            std::transform(v.begin(), v.end(), out.begin(), f);
            return out;
        };
        const std::vector<float> y1 = scaled(ys, first.y), y2 = scaled(ys, second.y);
        const Fbm5 f1(first.period, first.seed, fbm5_step, y1);
        const Fbm5 f2(second.period, second.seed, fbm5_step, y2);
        const auto c1 = f1.columns(scaled(xs, first.x));
        const auto c2 = f2.columns(scaled(xs, second.x));
        return generate_rows(width, height, [&](std::uint32_t r, std::uint8_t* out) {
            std::array<float, width> s1, s2;
            f1.sum(c1, f1.row(y1[r]), width, s1.data());
            f2.sum(c2, f2.row(y2[r]), width, s2.data());
            for (std::uint32_t c = 0; c < width; ++c, out += 4) {
                const float m = mix(s1[c], s2[c], ys[r]);
                put(out, encode_srgb_byte((m * (b.r - a.r)) + a.r), encode_srgb_byte((m * (b.g - a.g)) + a.g),
                    encode_srgb_byte((m * (b.b - a.b)) + a.b), 255);
            }
        });
    };
    if (banded) {
        const Sum waves{[](float x0) { return x0 + x0; }, [](float y0) { return y0 * 6.0f; }, 12, seed ^ 7u};
        const Sum bands{[](float x0) { return x0 * 0.8f; }, [](float y0) { return y0 + y0; }, 5, seed};
        return picture_of(waves, bands, [](float wave, float g, float y0) {
            const float w = wave * 0.3f;
            return w + ((sin_f32(((g * 2.5f) * 3.0f) + (y0 * 9.0f)) * 0.5f) + 0.5f) * 0.7f;
        });
    }
    const Sum ground{[](float x0) { return x0 * 1.5f; }, [](float y0) { return y0 * 1.5f; }, 9, seed};
    const Sum craters{[](float x0) { return x0 * 4.0f; }, [](float y0) { return y0 * 4.0f; }, 24, seed ^ 9u};
    return picture_of(ground, craters, [](float g, float crater, float) {
        const float k = std::max(crater + -0.55f, 0.0f);
        return std::clamp(g - (k * 3.0f), 0.0f, 1.0f);
    });
}

engine::Image make_streak_texture() {
    return generate(16, 128, [](std::uint32_t c, std::uint32_t r, std::uint8_t* out) {
        const float p = pow_f32((static_cast<float>(r) * -0.0078125f) + 1.0f, 1.5f);
        const float t = (static_cast<float>(c) + 0.5f) * 0.0625f;
        const float x = std::fabs((t * 2.0f) - 1.0f);
        put(out, 255, 255, 255, byte_of((((1.0f - x) * (1.0f - x)) * p) * 255.0f));
    });
}

engine::Image make_space_background(std::uint32_t seed) {
    static constexpr std::array<glm::vec3, 4> palette{glm::vec3(0.85f, 0.15f, 0.75f), glm::vec3(0.1f, 0.75f, 0.85f),
                                                      glm::vec3(1.0f, 0.45f, 0.15f), glm::vec3(0.45f, 0.25f, 1.0f)};
    const glm::vec3 a = palette[seed & 3u];
    const glm::vec3 b = palette[(seed + 1u) & 3u];
    constexpr std::uint32_t width = 1024, height = 512;
    const std::vector<float> vs =
        coordinates(height, [](std::uint32_t r) { return static_cast<float>(r) * 0.001953125f; });
    const std::vector<float> ya = coordinates(height, [&](std::uint32_t r) { return vs[r] * 4.0f; });
    const std::vector<float> yb = coordinates(height, [&](std::uint32_t r) { return ya[r] + 1.3f; });
    const std::vector<float> xa =
        coordinates(width, [](std::uint32_t c) { return (static_cast<float>(c) * 0.0009765625f) * 8.0f; });
    const std::vector<float> xb = coordinates(width, [&](std::uint32_t c) { return xa[c] + 3.7f; });
    const Fbm5 nebula_a(8, seed, fbm5_step, ya);
    const Fbm5 nebula_b(8, seed ^ 0x55u, fbm5_step, yb);
    const auto columns_a = nebula_a.columns(xa);
    const auto columns_b = nebula_b.columns(xb);
    return generate_rows(width, height, [&](std::uint32_t r, std::uint8_t* out) {
        const float v = vs[r];
        // The lower half darkens towards a dim purple floor.
        const float below = std::max(((v - 0.5f) * 3.1415927f) / 1.5707964f, 0.0f);
        const float shade = 1.0f - (below * 0.7f);
        std::array<float, width> sums_a, sums_b;
        nebula_a.sum(columns_a, nebula_a.row(ya[r]), width, sums_a.data());
        nebula_b.sum(columns_b, nebula_b.row(yb[r]), width, sums_b.data());
        for (std::uint32_t c = 0; c < width; ++c, out += 4) {
            const float fa = sums_a[c];
            const float fb = sums_b[c];
            // pow(0, e) is 0 for these exponents: only a lit nebula needs it.
            const float ca = std::max((fa - 0.45f) * 2.4f, 0.0f);
            const float pa = ca > 1.0f ? 1.0f : ca > 0.0f ? pow_f32(ca, 1.6f) : 0.0f;
            const float cb = std::max((fb - 0.5f) * 2.6f, 0.0f);
            const float pb = cb > 1.0f ? 1.0f : cb > 0.0f ? pow_f32(cb, 1.8f) : 0.0f;
            const float nr = ((b.r * pb) * 0.45f) + ((a.r * pa) * 0.55f);
            const float ng = ((a.g * pa) * 0.55f) + ((b.g * pb) * 0.45f);
            const float nb = ((b.b * pb) * 0.45f) + ((a.b * pa) * 0.55f);
            float red = ((nr + 0.012f) * shade) + ((below * 0.09f) * 0.7f);
            float green = ((ng + 0.01f) * shade) + ((below * 0.05f) * 0.7f);
            float blue = ((nb + 0.035f) * shade) + ((below * 0.16f) * 0.7f);
            // Stars are rarer inside the bright nebula.
            const float sv = lattice_hash(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r), seed ^ 0xABCDu);
            if (sv > (pa * -0.003f) + 0.9965f) {
                const float s = (std::max(sv + -0.996f, 0.0f) * 250.0f) + 0.4f;
                red += s;
                green += s;
                blue += s;
            }
            put(out, encode_srgb_byte(red), encode_srgb_byte(green), encode_srgb_byte(blue), 255);
        }
    });
}

engine::Image make_cloud_texture(std::uint32_t seed, const glm::vec3& colour, float cover) {
    constexpr std::uint32_t width = 1024, height = 256;
    constexpr int marches = 3;
    const float clear = 1.0f - cover;
    // Sample 0 is the texel itself, samples 1..3 the march towards the sun.
    const std::vector<float> us =
        coordinates(width, [](std::uint32_t c) { return static_cast<float>(c) * 0.0009765625f; });
    const std::vector<float> vs =
        coordinates(height, [](std::uint32_t r) { return static_cast<float>(r) * 0.00390625f; });
    std::vector<float> offs(width);
    for (std::uint32_t c = 0; c < width; ++c) {
        float h = std::fmod((0.9000767f - us[c]) + 0.5f, 1.0f);
        if (h < 0.0f) h += 1.0f;
        offs[c] = (h + -0.5f) * 0.02f;
    }
    std::array<std::vector<float>, marches + 1> sample_u, sample_v;
    for (int k = 0; k <= marches; ++k) {
        const float kf = static_cast<float>(k);
        sample_u[k].resize(width);
        sample_v[k].resize(height);
        for (std::uint32_t c = 0; c < width; ++c) sample_u[k][c] = k == 0 ? us[c] : (offs[c] * kf) + us[c];
        for (std::uint32_t r = 0; r < height; ++r) sample_v[k][r] = k == 0 ? vs[r] : (kf * -0.012f) + vs[r];
    }
    // The density adds a fine sum (18 cells round) and a coarse one (6 cells).
    std::vector<float> fine_y, coarse_y;
    for (const auto& v : sample_v) {
        for (float y : v) {
            fine_y.push_back(y * 9.0f);
            coarse_y.push_back(y * 3.0f);
        }
    }
    const Fbm6 fine(18, seed ^ 0x9E37u, fbm6_step, fine_y);
    const Fbm6 coarse(6, seed, fbm6_step, coarse_y);
    std::array<Fbm6::Columns, marches + 1> fine_columns, coarse_columns;
    for (int k = 0; k <= marches; ++k) {
        std::vector<float> fx(width), cx(width);
        for (std::uint32_t c = 0; c < width; ++c) {
            fx[c] = (sample_u[k][c] * 18.0f) + 3.1f;
            cx[c] = sample_u[k][c] * 6.0f;
        }
        fine_columns[k] = fine.columns(fx);
        coarse_columns[k] = coarse.columns(cx);
    }
    return generate_rows(width, height, [&](std::uint32_t r, std::uint8_t* out) {
        // The density of sample k at the listed columns (all when `which`
        // is empty) into dense[i].
        std::array<float, width> fine_sums, coarse_sums, dense;
        const auto density = [&](int k, std::span<const std::uint32_t> which) {
            const Fbm6::Row fine_row = fine.row(sample_v[k][r] * 9.0f);
            const Fbm6::Row coarse_row = coarse.row(sample_v[k][r] * 3.0f);
            std::size_t count = which.size();
            if (which.empty()) {
                count = width;
                fine.sum(fine_columns[k], fine_row, width, fine_sums.data());
                coarse.sum(coarse_columns[k], coarse_row, width, coarse_sums.data());
            } else {
                fine.sum(fine_columns[k], fine_row, which, fine_sums.data());
                coarse.sum(coarse_columns[k], coarse_row, which, coarse_sums.data());
            }
            for (std::size_t i = 0; i < count; ++i)
                dense[i] = ((fine_sums[i] * 0.35f) + (coarse_sums[i] * 0.75f)) - clear;
        };
        const float v = vs[r];
        // Clouds fade in over the top quarter and out over the bottom sixth.
        const float fade = std::min(v * 4.0f, 1.0f) * std::clamp((1.0f - v) * 6.0f, 0.0f, 1.0f);
        density(0, {});
        std::array<float, width> depth;
        std::array<std::uint32_t, width> cloudy;
        std::size_t cloudy_count = 0;
        for (std::uint32_t c = 0; c < width; ++c) {
            const float d = (std::max(dense[c], 0.0f) * 2.4f) * fade;
            if (d <= 0.001f) {
                // White, not black, so filtering at cloud edges does not darken them.
                put(out + std::size_t{c} * 4, 255, 255, 255, 0);
            } else {
                depth[cloudy_count] = d;
                cloudy[cloudy_count++] = c;
            }
        }
        // A short march towards the sun's column gives the cloudy texels their
        // self-shadow.
        const std::span<const std::uint32_t> which(cloudy.data(), cloudy_count);
        std::array<float, width> shadow{};
        for (int k = 1; k <= marches && cloudy_count > 0; ++k) {
            density(k, which);
            for (std::size_t i = 0; i < cloudy_count; ++i) shadow[i] = shadow[i] + (std::max(dense[i], 0.0f) * 2.4f);
        }
        for (std::size_t i = 0; i < cloudy_count; ++i) {
            const float d = depth[i];
            const float o0 = std::clamp(1.0f - d, 0.0f, 1.0f);
            const float o1 = std::clamp(1.0f - (shadow[i] * 0.35f), 0.35f, 1.0f);
            put(out + std::size_t{cloudy[i]} * 4, encode_srgb_byte((colour.r * o1) + (0.25f * o0)),
                encode_srgb_byte((0.25f * o0) + (o1 * colour.g)), encode_srgb_byte((0.25f * o0) + (o1 * colour.b)),
                byte_of((std::min(d * 1.6f, 1.0f) * 0.95f) * 255.0f));
        }
    });
}

}  // namespace dunevar::game::sky
