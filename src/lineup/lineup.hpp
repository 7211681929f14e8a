#pragma once
// The computer opponents' cars: a shuffled pick from the vehicle catalogue
// with one to three flying Arwings whenever one is allowed, repeating cars
// only when the allowed ones run out. Seeded by the caller, so equal seeds
// give equal line-ups.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dunevar::lineup {

// `count` catalogue indices (none for an empty catalogue). `ids` holds the
// catalogue's vehicle ids in catalogue order; `excluded` indices are left
// out unless nothing else is left.
std::vector<std::size_t> build_lineup(std::span<const std::string_view> ids, std::span<const std::size_t> excluded,
                                      std::size_t count, std::uint64_t seed);

// The indices, in order, of the character cars "FLASH", "DEVILJIN" and "SHADOW".
std::vector<std::size_t> character_car_indices(std::span<const std::string_view> ids);

// The ids of any catalogue whose entries carry an `id` text.
template <class Entry>
    requires requires(const Entry& e) { { e.id } -> std::convertible_to<std::string_view>; }
std::vector<std::string_view> catalogue_ids(std::span<const Entry> catalogue) {
    std::vector<std::string_view> ids;
    ids.reserve(catalogue.size());
    for (const Entry& e : catalogue) ids.emplace_back(e.id);
    return ids;
}

// A line-up seed: the nanoseconds since 1970 (0 before it) mixed with the
// process's set-up counter, so two set-ups in the same nanosecond differ.
std::uint64_t lineup_seed(std::uint64_t unix_nanos, std::uint64_t call);

// lineup_seed of the given clock reading and the next value of the
// process-wide counter (1 on the first call).
std::uint64_t next_lineup_seed(std::uint64_t unix_nanos);

// next_lineup_seed at the system clock's time.
std::uint64_t next_lineup_seed();

}  // namespace dunevar::lineup
