/*
 * Ranks the active karts by reducing each one to a small sort record, so its progress is worked
 * out once per ranking rather than at each comparison. Floats become integer keys, which keeps the
 * ordering strict even when a value is NaN. Small fields are sorted on the stack and larger ones
 * in a vector, both stably, so the two paths agree. The place lookup runs the whole ranking and
 * searches it.
 */
#include "race/standings.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>

#include "kart/progress.hpp"

namespace dunevar::race {

namespace {

constexpr std::size_t insertion_sort_limit = 20;

// A key whose integer order is the IEEE 754 total order of the float: -0
// before +0, a NaN (of either sign) after every number.
std::int32_t total_order_key(float v) {
    if (v != v) return std::numeric_limits<std::int32_t>::max();
    const std::int32_t bits = std::bit_cast<std::int32_t>(v);
    // For a negative float the shifts leave the mask 0x7FFFFFFF, so every bit but the sign flips
    // and larger magnitudes sort lower; positive values pass unchanged. -1.0f (0xBF800000) becomes
    // 0xC07FFFFF, below the key of -0, which is -1.
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

struct Entry {
    std::size_t index = 0;
    bool finished = false;
    std::int32_t key = 0;  // of the finish time, or of the progress
};

bool before(const Entry& a, const Entry& b) {
    if (a.finished != b.finished) return a.finished;
    if (a.finished) return a.key < b.key;
    return a.key > b.key;
}

Entry entry_of(const Race& race, std::size_t i) {
    const RaceKart& k = race.karts[i];
    if (k.finish) return {i, true, total_order_key(*k.finish)};
    const float progress = race.world ? kart::race_progress(k, *race.world) : 0.0f;
    return {i, false, total_order_key(progress)};
}

}  // namespace

std::vector<std::size_t> race_standings(const Race& race) {
    std::vector<std::size_t> order;
    const std::size_t n = std::min(race.karts.size(), race.active.size());
    order.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (race.active[i]) order.push_back(i);
    }
    if (order.size() <= insertion_sort_limit) {
        // The usual field: keys on the stack, sorted by insertion.
        std::array<Entry, insertion_sort_limit> entries;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const Entry e = entry_of(race, order[i]);
            std::size_t j = i;
            // Only a strictly better entry moves ahead, so ties stay in index order as with the
            // stable sort below.
            while (j > 0 && before(e, entries[j - 1])) {
                entries[j] = entries[j - 1];
                --j;
            }
            entries[j] = e;
        }
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = entries[i].index;
        return order;
    }
    std::vector<Entry> entries;
    entries.reserve(order.size());
    for (std::size_t i : order) entries.push_back(entry_of(race, i));
    std::stable_sort(entries.begin(), entries.end(), before);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = entries[i].index;
    return order;
}

std::size_t race_place(const Race& race, std::size_t kart) {
    const std::vector<std::size_t> order = race_standings(race);
    const auto it = std::find(order.begin(), order.end(), kart);
    return it == order.end() ? 1 : static_cast<std::size_t>(it - order.begin()) + 1;
}

}  // namespace dunevar::race
