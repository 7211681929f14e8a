/*
 * Builds a line-up by splitting the allowed catalogue indices into Arwings and other cars,
 * shuffling both pools, filling the places in turn and shuffling the result. One generator feeds
 * all the draws, so adding, dropping or moving a draw changes the line-up that a given seed
 * yields. The seed functions at the end mix clock and counter for callers without a seed of their
 * own.
 */
#include "lineup/lineup.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>

namespace dunevar::lineup {

namespace {

constexpr std::array<std::string_view, 3> arwing_ids{"ARWING", "ARWING_BLUE_RED", "ARWING_RED_BLACK"};
constexpr std::array<std::string_view, 3> character_ids{"FLASH", "DEVILJIN", "SHADOW"};
constexpr std::uint64_t golden_gamma = 0x9E3779B97F4A7C15ull;

// 64-bit xorshift*.
class Generator {
public:
    // A state of 0 would stay 0 under the shifts and xors, so seed 0 is replaced and gives the
    // same numbers as seed 1.
    explicit Generator(std::uint64_t seed) : x_(seed == 0 ? 1 : seed) {}
    std::uint64_t next() {
        x_ ^= x_ >> 12;
        x_ ^= x_ << 25;
        x_ ^= x_ >> 27;
        return x_ * 0x2545F4914F6CDD1Dull;
    }

private:
    std::uint64_t x_;
};

// Fisher-Yates from the end.
void shuffle(std::vector<std::size_t>& v, Generator& g) {
    // Stopping at 2 leaves lists of zero or one entry alone and draws nothing for them.
    for (std::size_t j = v.size(); j >= 2; --j) {
        std::swap(v[j - 1], v[static_cast<std::size_t>(g.next() % j)]);
    }
}

template <std::size_t N>
bool one_of(std::string_view id, const std::array<std::string_view, N>& set) {
    return std::find(set.begin(), set.end(), id) != set.end();
}

std::atomic<std::uint64_t> setup_calls{0};

}  // namespace

std::vector<std::size_t> build_lineup(std::span<const std::string_view> ids, std::span<const std::size_t> excluded,
                                      std::size_t count, std::uint64_t seed) {
    std::vector<std::size_t> out;
    if (ids.empty() || count == 0) return out;
    std::vector<std::size_t> arwings;
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (std::find(excluded.begin(), excluded.end(), i) != excluded.end()) continue;
        (one_of(ids[i], arwing_ids) ? arwings : others).push_back(i);
    }

    Generator g(seed);
    shuffle(arwings, g);
    shuffle(others, g);
    out.reserve(count);
    if (!arwings.empty()) {
        // Flying cars get their places first. If the draw says 3 and one Arwing is allowed, the
        // modulo repeats it three times.
        const std::size_t flying = std::min<std::size_t>(count, 1 + static_cast<std::size_t>(g.next() % 3));
        for (std::size_t k = 0; k < flying; ++k) out.push_back(arwings[k % arwings.size()]);
    }
    for (std::size_t i = 0; i < others.size() && out.size() < count; ++i) out.push_back(others[i]);
    while (out.size() < count) {
        // Repeats come from both pools, so they can add further Arwings.
        const std::uint64_t d = g.next();
        const std::size_t allowed = others.size() + arwings.size();
        if (allowed == 0) {
            // With the whole catalogue excluded, the pick ignores the exclusions rather than leave
            // places empty.
            out.push_back(static_cast<std::size_t>(d % ids.size()));
        } else {
            // c runs over both pools end to end: with 5 others and 2 Arwings, 6 means arwings[1].
            const std::size_t c = static_cast<std::size_t>(d % allowed);
            out.push_back(c < others.size() ? others[c] : arwings[c - others.size()]);
        }
    }
    // Without this the Arwings would always stand first.
    shuffle(out, g);
    return out;
}

std::vector<std::size_t> character_car_indices(std::span<const std::string_view> ids) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (one_of(ids[i], character_ids)) out.push_back(i);
    }
    return out;
}

std::uint64_t lineup_seed(std::uint64_t unix_nanos, std::uint64_t call) {
    // The multiplier is odd, so different counter values stay different modulo 2^64, and the xor
    // keeps them so.
    return unix_nanos ^ (call * golden_gamma);
}

std::uint64_t next_lineup_seed(std::uint64_t unix_nanos) {
    // fetch_add returns the value before the addition, and being atomic it gives two threads
    // different numbers.
    return lineup_seed(unix_nanos, setup_calls.fetch_add(1) + 1);
}

std::uint64_t next_lineup_seed() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    return next_lineup_seed(nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0);
}

}  // namespace dunevar::lineup
