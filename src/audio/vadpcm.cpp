/*
 * Expands a stored codebook into one matrix per predictor, then uses those matrices to turn
 * nine-byte frames into float samples. Each half frame of eight samples is one matrix product over
 * the latest outputs and eight scaled codes. Both functions must be given the same order, since it
 * fixes where the history columns end and the code columns begin.
 */
#include "audio/vadpcm.hpp"

#include <algorithm>

namespace dunevar::audio {

std::vector<AdpcmTable> expand_adpcm_book(std::span<const std::int16_t> coefficients,
                                          std::uint32_t order, std::uint32_t predictors) {
    std::vector<AdpcmTable> tables;
    if (order < 1 || order > vadpcm_max_order) return tables;
    tables.resize(predictors);
    for (std::uint32_t p = 0; p < predictors; ++p) {
        auto& t = tables[p].rows;
        for (std::uint32_t i = 0; i < order; ++i) {
            for (std::uint32_t k = 0; k < 8; ++k) {
                const std::size_t at = std::size_t(p) * order * 8 + i * 8 + k;
                t[k][i] = at < coefficients.size() ? coefficients[at] : 0;
            }
        }
        // The column after the history carries the previous row's last
        // history term, which lets the codes feed the prediction of later rows.
        for (std::uint32_t k = 1; k < 8; ++k) t[k][order] = t[k - 1][order - 1];
        // 2048 is 1.0 once dot_shift drops 11 bits, so each code reaches its own sample at full
        // weight.
        t[0][order] = 2048;
        // Each later code column is the first one moved down by c rows with zeros above, because a
        // code cannot affect samples before its own: code 3 first counts in row 3.
        for (std::uint32_t c = 1; c < 8; ++c) {
            for (std::uint32_t k = 0; k < 8; ++k) t[k][order + c] = k >= c ? t[k - c][order] : 0;
        }
    }
    return tables;
}

namespace {

// Products and sums wrap like the hardware's 32-bit registers.
std::int32_t dot_shift(const std::array<std::int32_t, vadpcm_max_order + 8>& row,
                       const std::array<std::int32_t, vadpcm_max_order + 8>& x, std::uint32_t width) {
    // Unsigned arithmetic wraps where signed overflow would be undefined. The cast back to signed
    // makes the shift keep the sign, rounding down.
    std::uint32_t sum = 0;
    for (std::uint32_t j = 0; j < width; ++j) sum += std::uint32_t(row[j]) * std::uint32_t(x[j]);
    return std::int32_t(sum) >> 11;
}

}  // namespace

std::vector<float> decode_vadpcm(std::span<const std::uint8_t> data,
                                 std::span<const AdpcmTable> tables, std::uint32_t order) {
    std::vector<float> out;
    if (order < 1 || order > vadpcm_max_order) return out;
    const std::size_t frames = data.size() / vadpcm_frame_bytes;
    out.reserve(frames * vadpcm_frame_samples);

    std::array<std::int32_t, vadpcm_frame_samples> history{};
    std::array<std::int32_t, vadpcm_frame_samples> codes{};
    std::array<std::int32_t, vadpcm_frame_samples> outputs{};
    std::array<std::int32_t, vadpcm_max_order + 8> x{};
    const std::uint32_t width = order + 8;

    for (std::size_t f = 0; f < frames; ++f) {
        const std::uint8_t* frame = data.data() + f * vadpcm_frame_bytes;
        const std::uint32_t scale = frame[0] >> 4;
        const std::uint32_t predictor = frame[0] & 0xF;
        if (predictor >= tables.size()) break;
        const auto& rows = tables[predictor].rows;

        for (std::size_t j = 0; j < 8; ++j) {
            const std::int32_t hi = frame[1 + j] >> 4;
            const std::int32_t lo = frame[1 + j] & 0xF;
            // Nibbles are signed, with 8..15 standing for -8..-1: nibble 15 at scale 3 gives -1 *
            // 8 = -8. The extreme, -8 * 2^15, still fits 32 bits.
            codes[2 * j] = (hi >= 8 ? hi - 16 : hi) * (std::int32_t(1) << scale);
            codes[2 * j + 1] = (lo >= 8 ? lo - 16 : lo) * (std::int32_t(1) << scale);
        }
        for (std::size_t half = 0; half < 2; ++half) {
            // The first half continues from the previous frame, the second
            // from the first half of this one.
            const std::int32_t* prev = half == 0 ? history.data() + 16 - order
                                                 : outputs.data() + 8 - order;
            // With order 2, x starts with samples 14 and 15 of the previous frame, or 6 and 7 of
            // this one, oldest first.
            for (std::uint32_t i = 0; i < order; ++i) x[i] = prev[i];
            for (std::uint32_t j = 0; j < 8; ++j) x[order + j] = codes[half * 8 + j];
            for (std::uint32_t k = 0; k < 8; ++k) outputs[half * 8 + k] = dot_shift(rows[k], x, width);
        }
        // Prediction continues from the unclamped values; the clamp below touches the returned
        // floats alone.
        history = outputs;
        for (std::int32_t v : outputs) out.push_back(float(std::clamp(v, -32768, 32767)) * (1.0f / 32768.0f));
    }
    return out;
}

}  // namespace dunevar::audio
