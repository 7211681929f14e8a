/*
 * Encodes 16-bit samples as VADPCM frames by trial. Each codebook predictor is first expanded into
 * a table of weights, then every frame is tried with each predictor and exponent, and the trial
 * with the least squared error is written out. The winner's decoded outputs become the history of
 * the next frame, so frames must be encoded in order.
 */
#include "support/vadpcm_encoder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace support {
namespace {

using Row = std::array<std::int32_t, 16>;
using Table = std::array<Row, 8>;

// The prediction rows of one predictor (see the decoder's table layout).
Table expand(const AdpcmBook& book, std::uint32_t p) {
    // Row k holds the weights for output k: first the older outputs, then the eight codes. The
    // order must be 1 to 8, as a row has 16 places.
    Table t{};
    const std::uint32_t order = book.order;
    for (std::uint32_t i = 0; i < order; ++i) {
        for (std::uint32_t k = 0; k < 8; ++k) {
            const std::size_t at = std::size_t(p) * order * 8 + i * 8 + k;
            t[k][i] = at < book.coefficients.size() ? book.coefficients[at] : 0;
        }
    }
    // A code acts on later outputs as the newest history value does, one row further down. With
    // the smooth book this column reads 2048, 4096, 6144 and so on, and the loop below shifts it
    // down once per code.
    for (std::uint32_t k = 1; k < 8; ++k) t[k][order] = t[k - 1][order - 1];
    t[0][order] = 2048;
    for (std::uint32_t c = 1; c < 8; ++c) {
        for (std::uint32_t k = 0; k < 8; ++k) t[k][order + c] = k >= c ? t[k - c][order] : 0;
    }
    return t;
}

struct Trial {
    std::array<std::int32_t, 16> codes{};    // -8..7
    std::array<std::int32_t, 16> outputs{};  // decoded, unclamped
    double error = 0.0;
};

// Greedy closed-loop choice of the 16 codes: each output depends only on the
// codes up to its own, with weight 2048 on its own code.
Trial try_frame(const Table& t, std::uint32_t order, std::uint32_t scale, const std::array<std::int32_t, 16>& history,
                std::span<const std::int16_t, 16> target) {
    Trial tr;
    for (std::uint32_t half = 0; half < 2; ++half) {
        std::array<std::int32_t, 16> x{};
        for (std::uint32_t i = 0; i < order; ++i) {
            // The second half predicts from the end of the first half, not from the previous
            // frame.
            x[i] = half == 0 ? history[16 - order + i] : tr.outputs[8 - order + i];
        }
        for (std::uint32_t k = 0; k < 8; ++k) {
            // Sums wrap at 32 bits exactly as the decoder's do.
            std::uint32_t base = 0;
            for (std::uint32_t j = 0; j < order + 8; ++j) {
                if (j != order + k) base += std::uint32_t(t[k][j]) * std::uint32_t(x[j]);
            }
            const double want =
                (double(target[half * 8 + k]) * 2048.0 - double(std::int32_t(base))) / 2048.0 / double(1 << scale);
            // For a target of 100, a base of 0 and scale 4, want is 6.25, the code is 6 and the
            // output 96, which adds 16 to the error.
            const std::int32_t code = std::clamp<std::int32_t>(std::int32_t(std::lround(want)), -8, 7);
            tr.codes[half * 8 + k] = code;
            x[order + k] = code * (1 << scale);
            const std::int32_t out = std::int32_t(base + 2048u * std::uint32_t(x[order + k])) >> 11;
            tr.outputs[half * 8 + k] = out;
            // Only the error uses the clamped value; the unclamped output is kept for prediction.
            const double e = double(std::clamp(out, -32768, 32767)) - double(target[half * 8 + k]);
            tr.error += e * e;
        }
    }
    return tr;
}

}  // namespace

AdpcmBook plain_book() { return AdpcmBook{2, 1, std::vector<std::int16_t>(16, 0)}; }

AdpcmBook smooth_book() {
    AdpcmBook b{2, 1, std::vector<std::int16_t>(16, 0)};
    // Row k predicts output k from the last two outputs h0, h1 alone by running
    // the recurrence forward: y_k = (k + 2) h1 - (k + 1) h0.
    for (std::int32_t k = 0; k < 8; ++k) {
        b.coefficients[0 * 8 + k] = static_cast<std::int16_t>(-(k + 1) * 2048);
        // The largest value, 9 * 2048 = 18432 at k = 7, still fits 16 bits.
        b.coefficients[1 * 8 + k] = static_cast<std::int16_t>((k + 2) * 2048);
    }
    return b;
}

std::vector<std::uint8_t> encode_vadpcm(std::span<const std::int16_t> samples, const AdpcmBook& book) {
    std::vector<Table> tables;
    for (std::uint32_t p = 0; p < book.predictors; ++p) tables.push_back(expand(book, p));
    const std::size_t frames = (samples.size() + 15) / 16;
    std::vector<std::int16_t> padded(frames * 16, 0);
    std::copy(samples.begin(), samples.end(), padded.begin());

    std::vector<std::uint8_t> out;
    std::array<std::int32_t, 16> history{};
    for (std::size_t f = 0; f < frames; ++f) {
        std::span<const std::int16_t, 16> target(padded.data() + f * 16, 16);
        Trial best;
        best.error = std::numeric_limits<double>::infinity();
        std::uint32_t best_p = 0, best_e = 0;
        for (std::uint32_t p = 0; p < book.predictors; ++p) {
            for (std::uint32_t e = 0; e <= 12; ++e) {
                Trial tr = try_frame(tables[p], book.order, e, history, target);
                // Strictly less, so a tie keeps the lower predictor and exponent.
                if (tr.error < best.error) {
                    best = tr;
                    best_p = p;
                    best_e = e;
                }
            }
        }
        // A frame takes 9 bytes: the exponent and predictor share the first, so a predictor index
        // must stay below 16. Codes follow in pairs, high half first, with -3 and 5 giving 0xD5.
        out.push_back(static_cast<std::uint8_t>(best_e << 4 | best_p));
        for (std::size_t j = 0; j < 8; ++j) {
            out.push_back(static_cast<std::uint8_t>((best.codes[2 * j] & 0xF) << 4 | (best.codes[2 * j + 1] & 0xF)));
        }
        history = best.outputs;
    }
    return out;
}

std::vector<std::int16_t> sine_pcm(std::size_t period, std::size_t cycles, double amplitude) {
    std::vector<std::int16_t> out(period * cycles);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Taking i modulo the period makes each cycle repeat exactly. A period of 4 gives 0,
        // 20000, 0, -20000 at the default amplitude.
        out[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * double(i % period) / double(period))));
    }
    return out;
}

}  // namespace support
