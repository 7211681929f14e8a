/*
 * Seats clients in a room and takes them out again. Admission passes the setting gate, the check
 * for a repeated greeting, the car gate and the slot search before it touches the race, the
 * configuration or the member table, which it then fills for the same slot. Removal frees that
 * slot and notes it under the member's name, where the slot search looks when the name greets
 * again.
 */
#include "network/rooms/membership.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "kart/flips.hpp"
#include "network/rooms/roster.hpp"
#include "network/rooms/rules.hpp"

namespace dunevar::rooms {

namespace {

constexpr std::size_t unique_name_prefix = 20;

// A remembered slot is a preference and not a reservation: if somebody holds it by now, the lowest
// free slot is used instead.
std::optional<std::uint64_t> free_slot(const Room& room, const std::optional<std::string>& name) {
    const std::vector<bool> held = held_slots(room.members, 0, room_slots);
    if (name) {
        if (const auto kept = room.humans.find(*name); kept != room.humans.end()) {
            if (kept->second < room_slots && !held[kept->second]) return kept->second;
        }
    }
    for (std::uint64_t slot = 0; slot < room_slots; ++slot) {
        if (!held[slot]) return slot;
    }
    return std::nullopt;
}

bool name_taken(const Room& room, const std::string& name) {
    for (const auto& [id, m] : room.members) {
        if (m.name == name) return true;
    }
    return false;
}

// For slot 2 a taken "Racer" is tried as "Racer-3", then "Racer-11", then "Racer-19". Stepping by
// the eight slots keeps the numbers of different slots apart, and cutting the name to its first 20
// characters bounds the length before the suffix.
std::string unique_name(const Room& room, const std::string& name, std::uint64_t slot) {
    std::string candidate = name;
    for (std::uint64_t n = slot + 1; name_taken(room, candidate); n += room_slots) {
        candidate = fmt::format("{}-{}", first_chars(name, unique_name_prefix), n);
    }
    return candidate;
}

// The kart takes a new car, switching between flight and the floor as the car needs.
void seat_car(Room& room, race::RaceKart& kart, std::size_t car, const network::Stats& stats) {
    kart.entry = race::RaceEntry{car, stats};
    if (stats.flying) {
        kart::take_off_kart(kart);
    } else if (room.world) {
        kart::land_flying_kart(kart, *room.world);
    }
}

}  // namespace

void admit_member(Room& room, ClientId client, const std::string& car, const std::optional<std::string>& name,
                  const Capabilities& can) {
    if (const auto refused = room_setting_gate(room, can)) {
        send_notice(room, client, *refused);
        return;
    }
    // Tested before the car gate and the slot search, so a repeated greeting neither takes a
    // second slot nor changes the car.
    if (room.members.contains(client)) {
        send_welcome(room, client);
        return;
    }
    if (const auto refused = car_gate(room, can, car)) {
        send_notice(room, client, *refused);
        return;
    }
    const std::optional<std::uint64_t> slot = free_slot(room, name);
    if (!slot || *slot >= room.race.karts.size() || *slot >= room.config.cars.size()) {
        room.mailbox.kicks.push_back(client);
        return;
    }
    // The car gate found the id in the catalogue.
    const std::size_t index = *catalogue_index(*room.catalogue, car);
    const network::Stats stats = room_car_stats((*room.catalogue)[index], room.config.speed);
    seat_car(room, room.race.karts[*slot], index, stats);
    room.config.cars[*slot] = network::ConfigCar{car, stats};
    // In a started race with `ai` set the kart keeps the input it has; otherwise it starts from
    // neutral controls.
    if (!(room.started && room.config.ai)) race::set_kart_input(room.race, *slot, race::KartInput{}, room.config.road_lock);

    RoomMember member;
    if (name) member.name = unique_name(room, *name, *slot);
    member.slot = *slot;
    // Starting at the current clock makes the time since the last input begin at zero for a
    // newcomer.
    member.last_input_at = room.room_clock;
    member.can = can;
    room.members.emplace(client, std::move(member));
    if (!room.host) room.host = client;

    refresh_room_slots(room);
    send_welcome(room, client);
    broadcast_room_rules(room);
    console_line(room.console.get(), "Slot {} joined with {}\n", *slot + 1, car);
}

void remove_room_member(Room& room, ClientId client) {
    // Done before the member lookup, because a client whose greeting was refused or is still
    // unread is in the mailbox without being a member.
    mailbox_remove(room.mailbox, client);
    const auto found = room.members.find(client);
    if (found == room.members.end()) return;
    const RoomMember member = std::move(found->second);
    room.members.erase(found);

    if (member.name) {
        // A slot is remembered for one name at a time, so an earlier name's claim to it goes
        // before this one is stored.
        std::erase_if(room.humans, [&](const auto& kept) { return kept.second == member.slot; });
        room.humans[*member.name] = member.slot;
    }
    if (member.slot < room.race.karts.size()) race::hand_kart_to_computer(room.race, member.slot);
    if (room.host == client) {
        room.host.reset();
        // Starts one above the highest slot, so the first member found qualifies; with no members
        // left the room stays without a host.
        std::uint64_t lowest = room_slots;
        for (const auto& [id, m] : room.members) {
            if (m.slot < lowest) {
                lowest = m.slot;
                room.host = id;
            }
        }
    }
    refresh_room_slots(room);
    broadcast_room_rules(room);
}

}  // namespace dunevar::rooms
