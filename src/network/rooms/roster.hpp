#pragma once
// Small pure functions over a room's state that the room step, the rules,
// the membership and the checkpoint share: vehicle ids to catalogue indices
// and back, the members' slots and names, per-kart lists of the race, and
// player names. None changes the room or sends anything.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "network/rooms/room.hpp"
#include "wire/kart_snapshot.hpp"
#include "wire/lobby_records.hpp"

namespace dunevar::rooms {

using network::ConfigCar;
using network::LobbyMember;

// The catalogue index of the entry whose id is exactly `id`, byte for byte.
std::optional<std::size_t> catalogue_index(std::span<const world::CarEntry> catalogue, std::string_view id);

// One roster entry per configured car: its catalogue index and its stats.
// Fails with "unknown car {}" for an id the catalogue lacks.
base::Result<std::vector<race::RaceEntry>> resolve_car_ids(std::span<const ConfigCar> cars,
                                                           std::span<const world::CarEntry> catalogue);

// The catalogue index of the configured car at each slot. Slots past the
// list and ids the catalogue lacks are left out.
std::vector<std::size_t> resolve_slot_cars(std::span<const std::uint64_t> slots, std::span<const ConfigCar> cars,
                                           std::span<const world::CarEntry> catalogue);

// A cars list from catalogue indices (each inside the catalogue) with their stats.
std::vector<ConfigCar> select_catalogue_cars(std::span<const race::RaceEntry> entries,
                                             std::span<const world::CarEntry> catalogue);

std::vector<std::string> configured_car_ids(std::span<const ConfigCar> cars);

// (slot, name) per member in member order; an unnamed member is "PLAYER {slot + 1}".
std::vector<std::pair<std::uint64_t, std::string>> member_identities(const std::map<ClientId, RoomMember>& members);

// One lobby entry per member in member order: its slot, the car of that
// slot, and whether it is ready (lobby-ready before a launch, loaded after).
std::vector<LobbyMember> lobby_members(const std::map<ClientId, RoomMember>& members,
                                       std::span<const ConfigCar> cars, bool launched);

std::vector<std::uint64_t> member_slots(const std::map<ClientId, RoomMember>& members);

// For each slot first..last-1, whether some member holds it.
std::vector<bool> held_slots(const std::map<ClientId, RoomMember>& members, std::uint64_t first, std::uint64_t last);

std::vector<network::KartSnapshot> kart_snapshots(std::span<const race::RaceKart> karts);

// The lateral offset each kart's driver logic steers for: the computer
// driver's lane for a computer kart, the road assist's for a human or a
// finished kart.
std::vector<float> kart_sides(std::span<const race::RaceKart> karts);

// Puts a side back where kart_sides read it.
void apply_kart_side(race::RaceKart& kart, float side);

// The indices of the entries above 0, ascending.
std::vector<std::uint64_t> positive_indices(std::span<const float> values);

// (name, slot) per slot in slot order: the reserved slots and the named
// members, a member winning over a reservation of its slot.
std::vector<std::pair<std::string, std::uint64_t>> remembered_humans(
    const std::map<std::string, std::uint64_t>& humans, const std::map<ClientId, RoomMember>& members);

// The letters, digits, spaces, '-' and '_' of a text, in order, up to
// `limit` of them; everything else is dropped without counting.
std::string filter_player_name(std::string_view text, std::size_t limit);

// The first `count` characters (not bytes) of a text.
std::string first_chars(std::string_view text, std::size_t count);

// A greeting's name as a room shows it: filtered to 24 characters,
// trimmed, "Racer" when nothing is left.
std::string clean_player_name(std::string_view text);

}  // namespace dunevar::rooms
