/*
 * Converts between a room's member map, its configured cars, the vehicle catalogue and the race's
 * karts, mostly by building new lists for the caller. The links are numbers: a member's slot
 * indexes the configured cars, and a car's id is looked up in the catalogue to give the index that
 * race entries hold. Lists with one entry per member follow client id order, not slot order. The
 * one function that writes to its argument is apply_kart_side. Player names take a separate path:
 * filter, trim, then a fallback name.
 */
#include "network/rooms/roster.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace dunevar::rooms {

namespace {

// Counted before trimming, so leading spaces use up the allowance: 24 spaces followed by "Bob" end
// as "Racer".
constexpr std::size_t player_name_limit = 24;

// Compares explicit ASCII ranges, so the result depends neither on the locale nor on whether char
// is signed.
bool name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '_';
}

// Reading and writing a side both choose the field through this test. A saved side therefore
// returns to the right field only if the kart's driver mode and finished flag are the same as when
// it was read.
bool uses_road_assist(const race::RaceKart& kart) {
    return kart.driver == race::DriverMode::Human || kart.finished;
}

}  // namespace

std::optional<std::size_t> catalogue_index(std::span<const world::CarEntry> catalogue, std::string_view id) {
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        if (catalogue[i].id == id) return i;
    }
    return std::nullopt;
}

base::Result<std::vector<race::RaceEntry>> resolve_car_ids(std::span<const ConfigCar> cars,
                                                           std::span<const world::CarEntry> catalogue) {
    std::vector<race::RaceEntry> out;
    out.reserve(cars.size());
    for (const ConfigCar& car : cars) {
        const std::optional<std::size_t> index = catalogue_index(catalogue, car.id);
        // One unknown id fails the whole list, so on success entry i always belongs to configured
        // car i.
        if (!index) return base::fail("unknown car {}", car.id);
        out.push_back(race::RaceEntry{*index, car.stats});
    }
    return out;
}

std::vector<std::size_t> resolve_slot_cars(std::span<const std::uint64_t> slots, std::span<const ConfigCar> cars,
                                           std::span<const world::CarEntry> catalogue) {
    std::vector<std::size_t> out;
    out.reserve(slots.size());
    for (std::uint64_t slot : slots) {
        // Skipped slots leave no gap, so the result can be shorter than the input and its
        // positions need not match: slots 0 and 9 with 8 cars give at most one index.
        if (slot >= cars.size()) continue;
        if (const auto index = catalogue_index(catalogue, cars[slot].id)) out.push_back(*index);
    }
    return out;
}

std::vector<ConfigCar> select_catalogue_cars(std::span<const race::RaceEntry> entries,
                                             std::span<const world::CarEntry> catalogue) {
    std::vector<ConfigCar> out;
    out.reserve(entries.size());
    // The index is used unchecked, so it must be valid for this very catalogue. The stats come
    // from the entry, which may have been scaled for the room's speed.
    for (const race::RaceEntry& e : entries) out.push_back(ConfigCar{catalogue[e.car].id, e.stats});
    return out;
}

std::vector<std::string> configured_car_ids(std::span<const ConfigCar> cars) {
    std::vector<std::string> ids;
    ids.reserve(cars.size());
    for (const ConfigCar& car : cars) ids.push_back(car.id);
    return ids;
}

std::vector<std::pair<std::uint64_t, std::string>> member_identities(const std::map<ClientId, RoomMember>& members) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    out.reserve(members.size());
    for (const auto& [client, m] : members) {
        out.emplace_back(m.slot, m.name ? *m.name : "PLAYER " + std::to_string(m.slot + 1));
    }
    return out;
}

std::vector<LobbyMember> lobby_members(const std::map<ClientId, RoomMember>& members,
                                       std::span<const ConfigCar> cars, bool launched) {
    std::vector<LobbyMember> out;
    out.reserve(members.size());
    for (const auto& [client, m] : members) {
        // A slot past the car list still yields a lobby entry, with an empty car id.
        out.push_back(LobbyMember{m.slot, m.slot < cars.size() ? cars[m.slot].id : std::string(),
                                  launched ? m.loaded : m.lobby_ready});
    }
    return out;
}

std::vector<std::uint64_t> member_slots(const std::map<ClientId, RoomMember>& members) {
    std::vector<std::uint64_t> out;
    out.reserve(members.size());
    for (const auto& [client, m] : members) out.push_back(m.slot);
    return out;
}

std::vector<bool> held_slots(const std::map<ClientId, RoomMember>& members, std::uint64_t first, std::uint64_t last) {
    // The sizes are unsigned, so a reversed range is turned into an empty list before the
    // subtraction can wrap. For slots 2 to 4 (first 2, last 5), a member in slot 4 sets entry 2.
    std::vector<bool> out(last > first ? last - first : 0, false);
    for (const auto& [client, m] : members) {
        if (m.slot >= first && m.slot < last) out[m.slot - first] = true;
    }
    return out;
}

std::vector<network::KartSnapshot> kart_snapshots(std::span<const race::RaceKart> karts) {
    std::vector<network::KartSnapshot> out;
    out.reserve(karts.size());
    for (const race::RaceKart& k : karts) out.push_back(network::kart_snapshot(k));
    return out;
}

std::vector<float> kart_sides(std::span<const race::RaceKart> karts) {
    std::vector<float> out;
    out.reserve(karts.size());
    for (const race::RaceKart& k : karts) out.push_back(uses_road_assist(k) ? k.assist_memory : k.cpu_memory);
    return out;
}

void apply_kart_side(race::RaceKart& kart, float side) {
    (uses_road_assist(kart) ? kart.assist_memory : kart.cpu_memory) = side;
}

std::vector<std::uint64_t> positive_indices(std::span<const float> values) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Zero, negative values and NaN all fail this comparison and are left out.
        if (values[i] > 0.0f) out.push_back(i);
    }
    return out;
}

std::vector<std::pair<std::string, std::uint64_t>> remembered_humans(
    const std::map<std::string, std::uint64_t>& humans, const std::map<ClientId, RoomMember>& members) {
    std::vector<std::pair<std::uint64_t, std::string>> by_slot;
    for (const auto& [name, slot] : humans) by_slot.emplace_back(slot, name);
    for (const auto& [client, m] : members) {
        if (m.name) by_slot.emplace_back(m.slot, *m.name);
    }
    // The sort must be stable: reservations were added before members, and the merge below relies
    // on that order within a slot. With "Ann" reserved at slot 2 and member "Bob" in it, Ann stays
    // first and Bob then replaces her.
    std::stable_sort(by_slot.begin(), by_slot.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (auto& [slot, name] : by_slot) {
        if (!out.empty() && out.back().second == slot) {
            out.back().first = std::move(name);  // the later entry of a slot wins: members come last
        } else {
            out.emplace_back(std::move(name), slot);
        }
    }
    return out;
}

std::string filter_player_name(std::string_view text, std::size_t limit) {
    std::string out;
    for (char c : text) {
        if (out.size() == limit) break;
        // Bytes of a multi-byte character are never in the set, so they drop whole.
        if (name_character(c)) out.push_back(c);
    }
    return out;
}

std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    // Steps one decoded character at a time, so the cut never splits one: two characters of "aéb"
    // end at byte 3. A shorter text is returned whole.
    for (std::size_t n = 0; n < count && end < text.size(); ++n) end = base::decode_utf8_at(text, end).next;
    return std::string(text.substr(0, end));
}

std::string clean_player_name(std::string_view text) {
    // Kept in a named local because trimmed is only a view; the returned string is copied before
    // kept goes away.
    const std::string kept = filter_player_name(text, player_name_limit);
    const std::string_view trimmed = base::trim_unicode_space(kept);
    return trimmed.empty() ? std::string("Racer") : std::string(trimmed);
}

}  // namespace dunevar::rooms
