/*
 * Builds three float tables, each held in a local static that is filled on the first call and
 * returned by reference from then on. Computed entries are worked out in double and rounded
 * through decimal text before they become floats.
 */
#include "audio/tables.hpp"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include <fmt/format.h>

namespace dunevar::audio {
namespace {

// Decimal rounding through the shortest exact text of the binary value, so a
// tie rounds the way the value really lies.
float significant6(double v) { return std::strtof(fmt::format("{:.5e}", v).c_str(), nullptr); }
float decimals6(double v) { return std::strtof(fmt::format("{:.6f}", v).c_str(), nullptr); }

}  // namespace

const std::array<float, 256>& pitch_table() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        // The rule would give 2^(-128/127), about 0.497, so this entry is set by hand and equals
        // entry 1.
        t[0] = 0.5f;
        for (int i = 1; i < 256; ++i) t[i] = significant6(std::exp2((i - 128) / 127.0));
        return t;
    }();
    return table;
}

const std::array<float, 128>& pan_table() {
    static const std::array<float, 128> table = [] {
        std::array<float, 128> t{};
        for (int i = 0; i < 128; ++i) t[i] = decimals6(std::cos(i * std::numbers::pi / 254.0));
        return t;
    }();
    return table;
}

const std::array<float, 128>& note_frequency_table() {
    static const std::array<float, 128> table = [] {
        std::array<float, 128> t{};
        for (int n = 0; n <= 116; ++n) t[n] = significant6(std::exp2((n - 39) / 12.0));
        // Must follow the loop above, whose results it copies: note 117 takes 105 and note 127
        // takes 115.
        for (int n = 117; n < 128; ++n) t[n] = t[n - 12];
        return t;
    }();
    return table;
}

}  // namespace dunevar::audio
